// The file storage of the test server: an in-memory tree of files and
// directories per user (from files/fixture.json), their attributes (access
// key, custom attributes, access list), locks with owner, token and end
// time, folder subscriptions, the skins' template files, and the session
// addresses DOWNLOAD and PRIVATE that hand out a file's bytes.

import { randomBytes } from "node:crypto";
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { element, escapeXml } from "./xml.mjs";

const FIXTURE = join(dirname(fileURLToPath(import.meta.url)), "files", "fixture.json");
const LOCKED = "storage file is locked";
const LOCK_NOT_FOUND = "storage file lock is not found";
const NOT_FOUND = "storage file is not found";
const FORCED = "storage failure forced by the test";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").Session} Session
 * @typedef {import("./xml.mjs").XmlElement} XmlElement
 * @typedef {{ user: string, owner: string, token: string, timeTill: string }} Lock
 * @typedef {{ dir: boolean, bytes: Buffer, modified: string, accessPwd: string | null,
 *   custom: Record<string, string>, acl: { key: string, rights: string }[],
 *   lock: Lock | null }} Node
 * @typedef {{ nodes: Map<string, Node>, subscriptions: string[] }} Storage
 * @typedef {{ storage: Record<string, { files: Record<string, string | null>,
 *   subscriptions?: string[] }>, skins: Record<string, Record<string, string>> }} FilesFixture
 */

/** Reply shapes and forced failures a test can switch. */
export function filesSwitches() {
  return {
    /** @type {"attribute" | "keyAttr" | "text" | "keyChild"} */
    accessKeyShape: "attribute", // fileAttrRead: the key as attribute, or a child accessPwd with key attribute, text or key child
    /** @type {"child" | "attribute"} */
    customAttrShape: "child", // fileAttrRead: customAttr values as child elements or attributes
    /** @type {"nested" | "flat"} */
    aclShape: "nested", // fileAttrRead: ACL/subKey inside the answer, or one aclEntry element per entry
    /** @type {"locks" | "fileLockData" | "elem"} */
    attrLockShape: "locks", // fileAttrRead: a lock as locks/elem, fileLockData or a direct elem child
    /** @type {"fileLock" | "first" | "trailing"} */
    lockTokenShape: "fileLock", // lock answers: a fileLock element, a lock element, or a fileLock after another element
    testLockRefuses: false, // testLock of a file another user locked answers "storage file is locked"
    /** @type {Record<string, string[]>} */
    fileFailures: {}, // "fileAttrRead" | "lockRefresh" | "fileWrite" -> paths whose request fails
  };
}

/** @type {unknown} */
const fixtureJson = JSON.parse(readFileSync(FIXTURE, "utf8"));
const FIXTURE_DATA = /** @type {FilesFixture} */ (fixtureJson);

/**
 * @param {string} id
 * @param {Record<string, string>} [extra]
 */
const reply = (id, extra = {}) => element("response", { id, ...extra });

/** The time as the server writes it: local "YYYYMMDDTHHMMSS". */
function stamp(date = new Date()) {
  const p = (/** @type {number} */ n) => String(n).padStart(2, "0");
  return (
    `${date.getFullYear()}${p(date.getMonth() + 1)}${p(date.getDate())}` +
    `T${p(date.getHours())}${p(date.getMinutes())}${p(date.getSeconds())}`
  );
}

/** @param {Buffer} bytes @param {boolean} dir @returns {Node} */
function newNode(bytes, dir) {
  return { dir, bytes, modified: stamp(), accessPwd: null, custom: {}, acl: [], lock: null };
}

/** "/a/b" for "a/b/", "/a//b" and "/a/b"; "/" for the root. */
function cleanPath(/** @type {string} */ path) {
  const parts = path.split("/").filter(Boolean);
  return "/" + parts.join("/");
}

const parentOf = (/** @type {string} */ path) => path.slice(0, path.lastIndexOf("/")) || "/";
const baseName = (/** @type {string} */ path) => path.slice(path.lastIndexOf("/") + 1);

/** A glob of "*" and "?" as an anchored expression. */
function globMatcher(/** @type {string} */ glob) {
  const source = glob
    .replace(/[.+^${}()|[\]\\]/g, "\\$&")
    .replace(/\*/g, ".*")
    .replace(/\?/g, ".");
  return new RegExp(`^${source}$`);
}

// Names the public pages hide unless a listing asks for hidden entries.
const hidden = (/** @type {string} */ name) => name.startsWith(".") || name === "allow_index";

/**
 * @param {XmlElement} el
 * @param {string} tag
 */
const child = (el, tag) => el.children.find((c) => c.tag === tag);

/**
 * @param {{ switches: ReturnType<typeof filesSwitches>, users: Map<string, unknown>,
 *   profiles: Record<string, Handler>,
 *   uploads: { take: (session: Session, id: string) => { bytes: Buffer } | undefined,
 *     clear: (session: Session, id?: string) => void } }} server
 */
export function createFileStorage(server) {
  const { switches, users } = server;
  /** @type {Map<string, Storage>} */
  const storages = new Map();
  /** @type {Map<string, Record<string, Buffer>>} */
  let skins = new Map();

  function reset() {
    storages.clear();
    skins = new Map(
      Object.entries(FIXTURE_DATA.skins).map(([skin, files]) => [
        skin,
        Object.fromEntries(
          Object.entries(files).map(([n, b64]) => [n, Buffer.from(b64, "base64")]),
        ),
      ]),
    );
  }
  reset();

  /** @param {string} user @returns {Storage} */
  function storageOf(user) {
    let storage = storages.get(user);
    if (!storage) {
      const spec = FIXTURE_DATA.storage[user] ?? { files: {} };
      /** @type {Map<string, Node>} */
      const nodes = new Map([["/", newNode(Buffer.alloc(0), true)]]);
      for (const [path, b64] of Object.entries(spec.files)) {
        nodes.set(path, newNode(Buffer.from(b64 ?? "", "base64"), b64 === null));
      }
      storage = { nodes, subscriptions: [...(spec.subscriptions ?? [])] };
      storages.set(user, storage);
    }
    return storage;
  }

  /** The account a "~name" names: a user of that name or of its local part. */
  function accountOf(/** @type {string} */ name) {
    if (users.has(name)) return name;
    const local = name.split("@")[0];
    return users.has(local) ? local : null;
  }

  /**
   * The storage and clean path a file name names for the session's user.
   * @param {Session} session
   * @param {string} fileName
   * @returns {{ user: string, path: string, nodes: Map<string, Node> } | null}
   */
  function locate(session, fileName) {
    let user = session.userName;
    let rest = fileName;
    if (fileName.startsWith("~")) {
      const slash = fileName.indexOf("/");
      const owner = accountOf(fileName.slice(1, slash < 0 ? undefined : slash));
      if (!owner) return null;
      user = owner;
      rest = slash < 0 ? "/" : fileName.slice(slash);
    }
    return { user, path: cleanPath(rest), nodes: storageOf(user).nodes };
  }

  /** @param {string} op @param {string} path */
  const forced = (op, path) => (switches.fileFailures[op] ?? []).includes(path);

  /** The children of a directory, in insertion order. */
  function childrenOf(/** @type {Map<string, Node>} */ nodes, /** @type {string} */ dir) {
    const prefix = dir === "/" ? "/" : dir + "/";
    return [...nodes.entries()].filter(
      ([p]) => p !== dir && p.startsWith(prefix) && !p.slice(prefix.length).includes("/"),
    );
  }

  /** A listing entry with its sharing and lock children. */
  function listingEntry(
    /** @type {string} */ id,
    /** @type {string} */ path,
    /** @type {Node} */ n,
  ) {
    let content = "";
    if (n.acl.length) content += aclElement(n);
    if (n.lock) content += element("locks", {}, element("lock", lockAttrs(n.lock)));
    return element(
      "file",
      {
        id,
        fileName: baseName(path),
        type: n.dir ? "directory" : "file",
        size: n.dir ? undefined : n.bytes.length,
        timeModified: n.modified,
        accessPwd: n.accessPwd ?? undefined,
      },
      content,
    );
  }

  /** @param {Lock} lock */
  const lockAttrs = (lock) => ({ owner: lock.owner, token: lock.token, timeTill: lock.timeTill });

  /** @param {Node} n */
  const aclElement = (n) =>
    element(
      "ACL",
      {},
      n.acl.map((e) => element("subKey", { key: e.key }, escapeXml(e.rights))).join(""),
    );

  /** The access key in the switched shape. */
  function accessKey(/** @type {string} */ key) {
    switch (switches.accessKeyShape) {
      case "keyAttr":
        return element("accessPwd", { key });
      case "text":
        return element("accessPwd", {}, escapeXml(key));
      case "keyChild":
        return element("accessPwd", {}, element("key", {}, escapeXml(key)));
      default:
        return "";
    }
  }

  /** The lock of an attribute read in the switched shape. */
  function attrLock(/** @type {Lock} */ lock) {
    switch (switches.attrLockShape) {
      case "fileLockData":
        return element(
          "fileLockData",
          { token: lock.token, timeTill: lock.timeTill },
          element("owner", {}, escapeXml(lock.owner)),
        );
      case "elem":
        return element("elem", { user: lock.owner, token: lock.token, expires: lock.timeTill });
      default:
        return element("locks", {}, element("elem", lockAttrs(lock)));
    }
  }

  /** A lock answer in the switched shape. */
  function lockAnswer(/** @type {string} */ id, /** @type {Lock} */ lock) {
    const attrs = { id, token: lock.token, timeTill: lock.timeTill };
    if (switches.lockTokenShape === "first") return element("lock", attrs);
    const answer = element("fileLock", attrs);
    return switches.lockTokenShape === "trailing" ? element("lockInfo", { id }) + answer : answer;
  }

  /** The file's attributes as the switches shape them. */
  function attributes(/** @type {string} */ id, /** @type {string} */ path, /** @type {Node} */ n) {
    let content = "";
    if (n.accessPwd) content += accessKey(n.accessPwd);
    const custom = Object.entries(n.custom);
    /** @type {Record<string, string>} */
    const customAttrs = {};
    if (custom.length && switches.customAttrShape === "attribute") {
      for (const [k, v] of custom) customAttrs[k] = v;
      content += element("customAttr", customAttrs);
    } else if (custom.length) {
      content += element(
        "customAttr",
        {},
        custom.map(([k, v]) => element(k, {}, escapeXml(v))).join(""),
      );
    }
    if (n.acl.length && switches.aclShape === "nested") content += aclElement(n);
    if (n.lock) content += attrLock(n.lock);
    const accessPwd =
      switches.accessKeyShape === "attribute" ? (n.accessPwd ?? undefined) : undefined;
    let out = element("fileAttrRead", { id, fileName: path, accessPwd }, content);
    if (switches.aclShape === "flat") {
      for (const e of n.acl) out += element("aclEntry", { id, key: e.key }, escapeXml(e.rights));
    }
    return out;
  }

  /** Writes a file's bytes; answers an errorText or null. */
  function writeFile(
    /** @type {Session} */ session,
    /** @type {string} */ fileName,
    /** @type {Buffer} */ bytes,
    append = false,
  ) {
    const at = locate(session, fileName);
    if (!at || at.path === "/") return "storage file name is invalid";
    if (forced("fileWrite", at.path)) return FORCED;
    const parent = at.nodes.get(parentOf(at.path));
    if (!parent?.dir) return "storage directory is not found";
    const existing = at.nodes.get(at.path);
    if (existing?.dir) return "storage file is a directory";
    if (existing?.lock && existing.lock.user !== session.userName) return LOCKED;
    if (existing) {
      existing.bytes = append ? Buffer.concat([existing.bytes, bytes]) : bytes;
      existing.modified = stamp();
    } else {
      at.nodes.set(at.path, newNode(bytes, false));
    }
    return null;
  }

  /** Moves or copies a node and everything under it. */
  function transfer(
    /** @type {Session} */ session,
    /** @type {XmlElement} */ item,
    /** @type {boolean} */ keep,
  ) {
    const from = locate(session, item.attrs.fileName ?? "");
    const to = locate(session, item.attrs.newName ?? "");
    if (!from || !to || !from.nodes.has(from.path) || from.path === "/") return NOT_FOUND;
    if (!to.nodes.get(parentOf(to.path))?.dir) return "storage directory is not found";
    if (to.nodes.has(to.path) && item.attrs.overwrite !== "yes")
      return "storage file already exists";
    const moved = [...from.nodes.entries()].filter(
      ([p]) => p === from.path || p.startsWith(from.path + "/"),
    );
    for (const [p, n] of moved) {
      const target = to.path + p.slice(from.path.length);
      to.nodes.set(target, keep ? { ...structuredClone(n), lock: null } : n);
      if (!keep) from.nodes.delete(p);
    }
    return null;
  }

  /** Removes a node and everything under it. */
  function remove(/** @type {Session} */ session, /** @type {string} */ fileName, dir = false) {
    const at = locate(session, fileName);
    const n = at?.nodes.get(at.path);
    if (!at || !n || at.path === "/" || n.dir !== dir) return NOT_FOUND;
    if (n.lock && n.lock.user !== session.userName) return LOCKED;
    for (const p of [...at.nodes.keys()]) {
      if (p === at.path || p.startsWith(at.path + "/")) at.nodes.delete(p);
    }
    return null;
  }

  /**
   * @param {string} id
   * @param {string | null} error
   */
  const done = (id, error) => (error ? reply(id, { errorText: error }) : reply(id));

  /** @type {Record<string, Handler>} */
  const handlers = {
    fileList: ({ id, item, session }) => {
      const at = locate(session, item.attrs.directory ?? "/");
      const dir = at?.nodes.get(at.path);
      if (!at || !dir?.dir) return reply(id, { errorText: "storage directory is not found" });
      const match = item.attrs.filter ? globMatcher(item.attrs.filter) : null;
      const showHidden = item.attrs.showHidden === "yes";
      return childrenOf(at.nodes, at.path)
        .filter(([p]) => showHidden || !hidden(baseName(p)))
        .filter(([p]) => !match || match.test(baseName(p)))
        .map(([p, n]) => listingEntry(id, p, n))
        .join("");
    },

    fileRead: (context) => {
      const { id, item, session } = context;
      if (item.attrs.type === "vcard") return server.profiles.fileRead(context);
      const at = locate(session, item.attrs.fileName ?? "");
      const n = at?.nodes.get(at.path);
      if (!n || n.dir) return reply(id, { errorText: NOT_FOUND });
      const position = Number(item.attrs.position ?? 0);
      const limit =
        item.attrs.limit === undefined ? undefined : position + Number(item.attrs.limit);
      const bytes = n.bytes.subarray(position, limit);
      const content =
        item.attrs.encoding === "base64" ? bytes.toString("base64") : bytes.toString();
      return element("fileData", { id, size: n.bytes.length }, escapeXml(content));
    },

    fileWrite: (context) => {
      const { id, item, session } = context;
      if (item.attrs.type === "vcard") return server.profiles.fileWrite(context);
      const base64 = child(item, "base64");
      const binary = item.attrs.type === "binary" || item.attrs.encoding === "base64";
      const text = base64 ? base64.text : item.text;
      const bytes = binary || base64 ? Buffer.from(text.trim(), "base64") : Buffer.from(text);
      return done(
        id,
        writeFile(session, item.attrs.fileName ?? "", bytes, item.attrs.append === "yes"),
      );
    },

    fileRemove: ({ id, item, session }) => done(id, remove(session, item.attrs.fileName ?? "")),
    fileDirRemove: ({ id, item, session }) =>
      done(id, remove(session, item.attrs.fileName ?? "", true)),
    fileRename: ({ id, item, session }) => done(id, transfer(session, item, false)),
    fileDirRename: ({ id, item, session }) => done(id, transfer(session, item, false)),
    fileCopy: ({ id, item, session }) => done(id, transfer(session, item, true)),

    fileDirCreate: ({ id, item, session }) => {
      const at = locate(session, item.attrs.fileName ?? "");
      if (!at || at.path === "/") return reply(id, { errorText: "storage file name is invalid" });
      if (at.nodes.has(at.path))
        return reply(id, { errorText: "storage directory already exists" });
      if (!at.nodes.get(parentOf(at.path))?.dir)
        return reply(id, { errorText: "storage directory is not found" });
      at.nodes.set(at.path, newNode(Buffer.alloc(0), true));
      return reply(id);
    },

    fileDirInfo: ({ id, item, session }) => {
      const at = locate(session, item.attrs.directory ?? "/");
      if (!at?.nodes.get(at.path)?.dir)
        return reply(id, { errorText: "storage directory is not found" });
      const under = [...at.nodes.entries()].filter(([p]) =>
        at.path === "/" ? p !== "/" : p.startsWith(at.path + "/"),
      );
      const files = under.filter(([, n]) => !n.dir);
      return element("fileDirInfo", {
        id,
        totalSize: files.reduce((sum, [, n]) => sum + n.bytes.length, 0),
        fileCount: files.length,
        dirCount: under.length - files.length,
        sizeLimit: 104857600,
        filesLimit: 10000,
      });
    },

    fileStore: ({ id, item, session }) => {
      const upload = server.uploads.take(session, item.attrs.uploadID ?? "");
      if (!upload) return reply(id, { errorText: "upload is not found" });
      const at = locate(session, item.attrs.fileName ?? "");
      if (at?.nodes.has(at.path) && item.attrs.overwrite !== "yes")
        return reply(id, { errorText: "storage file already exists" });
      return done(id, writeFile(session, item.attrs.fileName ?? "", upload.bytes));
    },

    clearUploaded: ({ id, item, session }) => {
      server.uploads.clear(session, item.attrs.uploadID);
      return reply(id);
    },

    fileAttrRead: ({ id, item, session }) => {
      const at = locate(session, item.attrs.fileName ?? "");
      const n = at?.nodes.get(at.path);
      if (!at || !n) return reply(id, { errorText: NOT_FOUND });
      if (forced("fileAttrRead", at.path)) return reply(id, { errorText: FORCED });
      return attributes(id, at.path, n);
    },

    fileAttrWrite: ({ id, item, session }) => {
      const at = locate(session, item.attrs.fileName ?? "");
      const n = at?.nodes.get(at.path);
      if (!n) return reply(id, { errorText: NOT_FOUND });
      for (const c of item.children) {
        if (c.tag === "accessPwd") n.accessPwd = (child(c, "key")?.text ?? c.text).trim() || null;
        if (c.tag === "customAttr") for (const v of c.children) n.custom[v.tag] = v.text;
        if (c.tag === "ACL") {
          n.acl =
            c.attrs.mode === "delete"
              ? []
              : c.children
                  .filter((s) => s.tag === "subKey")
                  .map((s) => ({ key: s.attrs.key ?? "", rights: s.text }));
        }
      }
      return reply(id);
    },

    fileLock: ({ id, item, session }) => {
      const at = locate(session, item.attrs.fileName ?? "");
      const n = at?.nodes.get(at.path);
      if (!at || !n || n.dir) return reply(id, { errorText: NOT_FOUND });
      const mode = item.attrs.mode;
      const mine = (/** @type {Lock} */ lock) => lock.user === session.userName;
      if (mode === "testLock") {
        if (!n.lock) return reply(id);
        if (switches.testLockRefuses && !mine(n.lock)) return reply(id, { errorText: LOCKED });
        return element("fileLock", { id, ...lockAttrs(n.lock) });
      }
      const token = item.attrs.token;
      if (mode === "unlock") {
        if (!n.lock || n.lock.token !== token) return reply(id, { errorText: LOCK_NOT_FOUND });
        n.lock = null;
        return reply(id);
      }
      if (mode === "lock" && token !== undefined) {
        if (forced("lockRefresh", at.path)) return reply(id, { errorText: FORCED });
        if (!n.lock || n.lock.token !== token) return reply(id, { errorText: LOCK_NOT_FOUND });
        n.lock.timeTill = item.attrs.timeTill ?? n.lock.timeTill;
        return lockAnswer(id, n.lock);
      }
      if (n.lock && !mine(n.lock)) return reply(id, { errorText: LOCKED });
      const seconds = Number(item.attrs.timeout ?? 300);
      n.lock = {
        user: session.userName,
        owner: child(item, "owner")?.text.trim() || session.userName,
        token: "opaquelocktoken:" + randomBytes(8).toString("hex"),
        timeTill: item.attrs.timeTill ?? stamp(new Date(Date.now() + seconds * 1000)),
      };
      if (mode === undefined) {
        return element("fileLock", { id, lockToken: n.lock.token, expires: n.lock.timeTill });
      }
      return lockAnswer(id, n.lock);
    },

    fileUnlock: ({ id, item, session }) => {
      const at = locate(session, item.attrs.fileName ?? "");
      const n = at?.nodes.get(at.path);
      if (!n?.lock || n.lock.token !== item.attrs.lockToken)
        return reply(id, { errorText: LOCK_NOT_FOUND });
      n.lock = null;
      return reply(id);
    },

    skinFileList: ({ id }) =>
      Object.entries(skins.get("norva") ?? {})
        .map(([name, bytes]) => element("skinFile", { id, name, size: bytes.length }))
        .join(""),

    // A file the skin lacks answers nothing.
    skinFileRead: ({ id, item }) => {
      const bytes = skins.get(item.attrs.skinName ?? "norva")?.[item.attrs.fileName ?? ""];
      if (!bytes) return reply(id);
      return element("skinFile", { id }, element("base64", {}, bytes.toString("base64")));
    },

    fileSubList: ({ id, session }) =>
      storageOf(session.userName)
        .subscriptions.map((fileName) => element("fileSubscription", { id, fileName }))
        .join(""),

    fileSubUpdate: ({ id, item, session }) => {
      const storage = storageOf(session.userName);
      const name = item.attrs.fileName ?? "";
      storage.subscriptions = storage.subscriptions.filter((s) => s !== name);
      if (item.attrs.subscription === "yes") storage.subscriptions.push(name);
      return reply(id);
    },
  };

  /**
   * The bytes behind "DOWNLOAD/<path>" or "PRIVATE/<path>" of a session
   * (segments percent-encoded), or null.
   * @param {Session} session
   * @param {string} rest
   */
  function download(session, rest) {
    const match = /^(?:DOWNLOAD|PRIVATE)(\/.*)$/.exec(rest);
    if (!match) return null;
    let fileName;
    try {
      fileName = match[1].split("/").map(decodeURIComponent).join("/");
    } catch {
      return null;
    }
    if (fileName.startsWith("/~")) fileName = fileName.slice(1);
    const at = locate(session, fileName);
    const n = at?.nodes.get(at.path);
    return n && !n.dir ? n.bytes : null;
  }

  return {
    handlers,
    download,
    reset,
    /** A user's nodes by clean path, the root "/" first. */
    nodes: (/** @type {string} */ user) => storageOf(user).nodes,
    /** A user's node at a clean path ("/a/b"), or undefined. */
    node: (/** @type {string} */ user, /** @type {string} */ path) =>
      storageOf(user).nodes.get(path),
    /** Adds a file (bytes) or, with null, a directory. */
    put: (
      /** @type {string} */ user,
      /** @type {string} */ path,
      /** @type {Buffer | null} */ bytes,
    ) => storageOf(user).nodes.set(path, newNode(bytes ?? Buffer.alloc(0), bytes === null)),
    subscriptions: (/** @type {string} */ user) => storageOf(user).subscriptions,
    skins: () => skins,
  };
}

/** @typedef {ReturnType<typeof createFileStorage>} FileStorage */
