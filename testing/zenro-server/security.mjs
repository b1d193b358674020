// The account's security requests: the script "totp" (`genQRCode` makes the
// secret and keeps it in the preference `TOTP` until a prefsStore of an
// empty `<TOTP/>` clears it; `getRawPwd` answers it), the recovery address
// of passwordModify, and the user's S/MIME certificate (SMIMEGet, SMIMESet
// "new"/"add", SMIMELock, SMIMEModifyPassword, the download
// "CertAndKey.pfx"). The storage password is the user's `smimePassword`,
// which `SMIMEUnlock` of smime.mjs checks; its lock state is shared.

import { randomBytes } from "node:crypto";
import { TOTP_QR_PNG } from "./server.mjs";
import { unlockedSessions } from "./smime.mjs";
import { element, escapeXml } from "./xml.mjs";

const SECRET_CHARS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
const PFX_TYPE = "application/x-pkcs12";

/**
 * @typedef {import("./server.mjs").Handler} Handler
 * @typedef {import("./server.mjs").Session} Session
 * @typedef {import("./server.mjs").User} User
 * @typedef {Array<[string, string]>} DistinguishedName
 * @typedef {{ email: string, subject: DistinguishedName, issuer: DistinguishedName,
 *   validFrom: string, validTill: string, pfx: string }} Certificate
 * @typedef {{ prefs?: Record<string, string>, smimePassword?: string,
 *   smimeCert?: Certificate, realName: string, password: string,
 *   changePassword?: boolean }} SecurityUser
 */

/** Switches of these requests, merged into the server's. */
export function securitySwitches() {
  return {
    /** @type {string | null} */
    totpRawSecret: null, // the raw secret genQRCode makes (random when null)
    /** @type {"nested" | "direct"} */
    totpReplyShape: "nested", // the script's base64 inside a result element, or as the reply
    /** @type {"certificate" | "x509"} */
    smimeCertShape: "certificate", // SMIMEGet's fields in `certificate`, or in a nested `x509`
    smimeCanGenerate: true, // false: the server is no certificate authority
    smimePfxPassword: "pfx-pass", // the password an imported PFX file opens with
  };
}

/** @param {DistinguishedName} name */
const nameXml = (name) => name.map(([key, value]) => element(key, {}, escapeXml(value))).join("");

/**
 * @param {string} email
 * @param {string} realName
 * @param {string} issuer
 * @param {Buffer} pfx
 * @returns {Certificate}
 */
function certificate(email, realName, issuer, pfx) {
  return {
    email,
    subject: [
      ["cn", realName],
      ["e", email],
    ],
    issuer: [
      ["cn", issuer],
      ["o", "Example Ltd"],
    ],
    validFrom: "20260105T081500",
    validTill: "20270105T081500",
    pfx: pfx.toString("base64"),
  };
}

/**
 * @param {{ switches: ReturnType<typeof securitySwitches>,
 *   handlers: Record<string, Handler> }} server
 * @returns {{ handlers: Record<string, Handler>,
 *   exportPfx: (user: User, query: URLSearchParams) =>
 *     { status: number, type: string, body: string | Buffer, headers?: Record<string, string> } }}
 */
export function securityService({ switches, handlers }) {
  // The handlers these wrap, as they were before.
  const earlier = { ...handlers };
  const reply = (/** @type {string} */ id, extra = {}) => element("response", { id, ...extra });
  const asUser = (/** @type {User} */ user) => /** @type {SecurityUser} */ (user);
  const addressOf = (/** @type {Session} */ session) =>
    session.userName.includes("@") ? session.userName : `${session.userName}@example.test`;

  /** @param {SecurityUser} user */
  function storedSecret(user) {
    return /<TOTP>([^<]+)<\/TOTP>/.exec(user.prefs?.TOTP ?? "")?.[1] ?? null;
  }

  /** @param {string} id @param {string} base64 */
  function scriptAnswer(id, base64) {
    const inner = element("base64", {}, base64);
    return switches.totpReplyShape === "direct"
      ? element("base64", { id }, base64)
      : element("scriptResult", { id }, inner);
  }

  /** @type {Record<string, Handler>} */
  const own = {
    runScript: (context) => {
      const { id, item, user } = context;
      if (item.attrs.fileName !== "totp") return earlier.runScript?.(context) ?? reply(id);
      const op = item.children.find((c) => c.tag === "subKey" && c.attrs.key === "op")?.text;
      const account = asUser(user);
      if (op === "genQRCode") {
        let secret = storedSecret(account);
        if (!secret) {
          const raw =
            switches.totpRawSecret ??
            [...randomBytes(20)].map((b) => SECRET_CHARS[b % SECRET_CHARS.length]).join("");
          secret = Buffer.from(raw, "utf8").toString("base64");
          account.prefs = { ...account.prefs, TOTP: `<TOTP>${secret}</TOTP>` };
        }
        return scriptAnswer(id, TOTP_QR_PNG);
      }
      if (op === "getRawPwd") {
        const secret = storedSecret(account);
        return secret ? scriptAnswer(id, secret) : reply(id, { errorText: "TOTP is not set up" });
      }
      return reply(id, { errorText: `unknown op ${op ?? ""}` });
    },

    // The recovery address needs the current password; a new password is optional.
    passwordModify: (context) => {
      const { id, item, user } = context;
      const address = item.attrs.recoveryEmail;
      if (address === undefined) return earlier.passwordModify(context);
      const account = asUser(user);
      if (item.attrs.oldPassword !== account.password)
        return reply(id, { errorText: "Incorrect current password" });
      account.prefs = {
        ...account.prefs,
        RecoverPassword: element("RecoverPassword", {}, escapeXml(address)),
      };
      return item.attrs.newPassword ? earlier.passwordModify(context) : reply(id);
    },

    SMIMEGet: ({ id, user }) => {
      const cert = asUser(user).smimeCert;
      if (!cert) return reply(id);
      const fields =
        element("subject", {}, nameXml(cert.subject)) +
        element("issuer", {}, nameXml(cert.issuer)) +
        element("validFrom", {}, cert.validFrom) +
        element("validTill", {}, cert.validTill);
      const attrs = { id, subject: cert.email };
      return switches.smimeCertShape === "x509"
        ? element("x509", attrs, element("x509", {}, fields))
        : element("certificate", attrs, fields);
    },

    SMIMESet: ({ id, item, session, user }) => {
      const account = asUser(user);
      const password = item.attrs.password ?? "";
      if (!password) return reply(id, { errorText: "storage password is missing" });
      if (item.attrs.mode === "new") {
        if (!switches.smimeCanGenerate)
          return reply(id, { errorText: "no certificate authority is configured" });
        const pfx = randomBytes(64);
        account.smimeCert = certificate(addressOf(session), account.realName, "Example CA", pfx);
      } else if (item.attrs.mode === "add") {
        const base64 = item.children
          .find((c) => c.tag === "PFX")
          ?.children.find((c) => c.tag === "base64")?.text;
        const pfx = Buffer.from(base64 ?? "", "base64");
        if (!pfx.length || item.attrs.filePassword !== switches.smimePfxPassword)
          return reply(id, { errorText: "cannot read the PFX file" });
        account.smimeCert = certificate(addressOf(session), account.realName, "Imported CA", pfx);
      } else {
        return reply(id, { errorText: `unknown mode ${item.attrs.mode ?? ""}` });
      }
      account.smimePassword = password;
      unlockedSessions.delete(session);
      return reply(id);
    },

    SMIMELock: ({ id, session }) => {
      unlockedSessions.delete(session);
      return reply(id);
    },

    SMIMEModifyPassword: ({ id, item, session, user }) => {
      const account = asUser(user);
      if (!account.smimeCert || !unlockedSessions.has(session))
        return reply(id, { errorText: "private key is locked" });
      if (!item.attrs.password) return reply(id, { errorText: "storage password is missing" });
      account.smimePassword = item.attrs.password;
      return reply(id);
    },
  };

  /**
   * The key and certificate as a PFX file protected by the asked password;
   * the stand-in file is the stored bytes.
   * @param {User} user
   * @param {URLSearchParams} query
   */
  function exportPfx(user, query) {
    const cert = asUser(user).smimeCert;
    if (!cert) return { status: 404, type: "text/plain", body: "no certificate" };
    if (!query.get("PFXPassword")) return { status: 400, type: "text/plain", body: "no password" };
    return {
      status: 200,
      type: PFX_TYPE,
      body: Buffer.from(cert.pfx, "base64"),
      headers: { "Content-Disposition": 'attachment; filename="CertAndKey.pfx"' },
    };
  }

  return { handlers: own, exportPfx };
}
