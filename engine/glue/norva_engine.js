// Glue between the front end and the engine module "norva_engine_bg.wasm".
//
// The default export takes the module's bytes (or a compiled module), creates
// the instance and runs its start entry once. Every other export is one engine
// operation: texts go in as UTF-8 buffers that the engine owns and releases,
// texts come out as buffers that this glue decodes strictly and always hands
// back, numbers cross as 32-bit integers and booleans as 0 or not 0.

const IMPORT_MODULE = "./norva_engine_bg.js";

let wasm = null;
let textSlot = 0;
let byteView = null;
let wordView = null;

// Memory growth detaches every view of the old buffer: views are checked
// against the current buffer after each call and made anew when it changed.
function bytes() {
  if (byteView === null || byteView.buffer !== wasm.memory.buffer) {
    byteView = new Uint8Array(wasm.memory.buffer);
  }
  return byteView;
}

function words() {
  if (wordView === null || wordView.buffer !== wasm.memory.buffer) {
    wordView = new Uint32Array(wasm.memory.buffer);
  }
  return wordView;
}

const encoder = new TextEncoder();

// The decoder is strict (invalid bytes throw) and replaced after this many
// decoded bytes, as some engines fail on very long-lived decoders.
const DECODER_BYTE_LIMIT = 2146435072;
let decoder = null;
let decodedBytes = 0;

function decode(address, length) {
  decodedBytes += length;
  if (decoder === null || decodedBytes >= DECODER_BYTE_LIMIT) {
    decoder = new TextDecoder("utf-8", { ignoreBOM: true, fatal: true });
    decoder.decode();
    decodedBytes = length;
  }
  return decoder.decode(bytes().subarray(address, address + length));
}

// Copies `text` into a buffer from the engine's allocator: byte by byte while
// it is ASCII; at the first other character the buffer grows to three bytes
// per remaining character, the rest is encoded, and the buffer shrinks to fit.
function passText(text) {
  let length = text.length;
  let address = wasm.engine_alloc(length, 1) >>> 0;
  let view = bytes();
  let offset = 0;
  for (; offset < length; offset++) {
    const code = text.charCodeAt(offset);
    if (code > 0x7f) break;
    view[address + offset] = code;
  }
  if (offset !== length) {
    const rest = offset === 0 ? text : text.slice(offset);
    length = offset + rest.length * 3;
    address = wasm.engine_realloc(address, text.length, length, 1) >>> 0;
    const written = encoder.encodeInto(
      rest,
      bytes().subarray(address + offset, address + length),
    ).written;
    offset += written;
    address = wasm.engine_realloc(address, length, offset, 1) >>> 0;
  }
  return [address, offset];
}

// Decodes the result text the engine left in the slot and releases its buffer,
// also when decoding throws.
function takeText() {
  const view = words();
  const address = view[textSlot / 4];
  const length = view[textSlot / 4 + 1];
  try {
    return decode(address, length);
  } finally {
    wasm.engine_free(address, length, 1);
  }
}

const TEXT = "t";
const SIGNED = "i";
const UNSIGNED = "u";
const RESULT_TEXT = "text";
const RESULT_COUNT = "count";
const RESULT_BOOL = "bool";
const RESULT_NONE = "none";

function operation(name, params, result) {
  return (...args) => {
    if (wasm === null) throw new Error("norva engine: module not initialised");
    // Checked before any buffer is handed over, so a bad argument leaks none.
    for (let i = 0; i < params.length; i++) {
      if (params[i] === TEXT && typeof args[i] !== "string") {
        throw new TypeError(`${name}: argument ${i + 1} must be a text, got ${typeof args[i]}`);
      }
    }
    const argv = result === RESULT_TEXT ? [textSlot] : [];
    for (let i = 0; i < params.length; i++) {
      const kind = params[i];
      if (kind === TEXT) argv.push(...passText(args[i]));
      else if (kind === SIGNED) argv.push(args[i] | 0);
      else argv.push(args[i] >>> 0);
    }
    const stack = wasm.stackSave();
    let answer;
    try {
      answer = wasm[name](...argv);
    } catch (e) {
      // A failed call leaves the module's stack where the failure was.
      wasm.stackRestore(stack);
      throw e;
    }
    if (result === RESULT_TEXT) return takeText();
    if (result === RESULT_COUNT) return answer >>> 0;
    if (result === RESULT_BOOL) return answer !== 0;
    return undefined;
  };
}

// The module cannot hold host references itself (its compiler has no
// externref), so their table lives here; the start entry asks for its four
// fixed slots.
const hostReferences = [];

function hostImports() {
  return {
    [IMPORT_MODULE]: {
      console_error(address, length) {
        console.error(decode(address >>> 0, length >>> 0));
      },
      now() {
        return Date.now();
      },
      // Secure: secrets are drawn from it. 53 random bits make the double.
      random() {
        const [high, low] = crypto.getRandomValues(new Uint32Array(2));
        return (high * 2 ** 21 + (low >>> 11)) / 2 ** 53;
      },
      raise(address, length) {
        throw new Error(decode(address >>> 0, length >>> 0));
      },
      init_reference_table() {
        hostReferences.push(undefined, null, true, false);
        hostReferences[0] = undefined;
      },
    },
    env: {
      // Views are re-read after every call anyway.
      emscripten_notify_memory_growth() {},
    },
    wasi_snapshot_preview1: {
      // Only reached when the engine aborts: the current call fails.
      proc_exit(code) {
        throw new Error(`norva engine aborted (exit code ${code})`);
      },
    },
  };
}

async function instantiate(source) {
  const imports = hostImports();
  const { instance } =
    source instanceof WebAssembly.Module
      ? { instance: await WebAssembly.instantiate(source, imports) }
      : await WebAssembly.instantiate(source, imports);
  wasm = instance.exports;
  try {
    wasm._initialize();
    textSlot = wasm.engine_alloc(8, 4) >>> 0;
  } catch (e) {
    wasm = null;
    throw e;
  }
  return wasm;
}

let loading = null;

// One instance per page: later calls, also those made while the first is
// still loading, answer the same one. A failed load may be retried.
export default function init(source) {
  if (loading === null) {
    loading = instantiate(source).catch((e) => {
      loading = null;
      throw e;
    });
  }
  return loading;
}

const T = TEXT;

export const engineVersion = operation("engineVersion", "", RESULT_TEXT);

// Message summaries
export const parseEmailSummary = operation("parseEmailSummary", T + T, RESULT_TEXT);
export const parseEmailSummaries = operation("parseEmailSummaries", T + T, RESULT_TEXT);
export const parseDate = operation("parseDate", T, RESULT_TEXT);
export const resolveFlags = operation("resolveFlags", T, RESULT_TEXT);

// Server dates and dictionary texts
export const parseZENRODate = operation("parseZENRODate", T, RESULT_TEXT);
export const formatZENRODate = operation(
  "formatZENRODate",
  SIGNED + UNSIGNED.repeat(5),
  RESULT_TEXT,
);
export const parseOVKDictionary = operation("parseOVKDictionary", T, RESULT_TEXT);

// Mailbox tree
export const buildMailboxTree = operation("buildMailboxTree", T + T, RESULT_TEXT);

// Mail index entries
export const createEmailIndex = operation("createEmailIndex", T + T + T, RESULT_TEXT);
export const createEmailIndexBatch = operation("createEmailIndexBatch", T + T + T, RESULT_TEXT);

// Mail index cache store
export const cacheInit = operation("cacheInit", T, RESULT_BOOL);
export const cacheShutdown = operation("cacheShutdown", "", RESULT_NONE);
export const cacheIsDirty = operation("cacheIsDirty", "", RESULT_BOOL);
export const cacheClearDirty = operation("cacheClearDirty", "", RESULT_NONE);
export const cacheDirtyFolders = operation("cacheDirtyFolders", "", RESULT_TEXT);
export const cacheClearDirtyFolders = operation("cacheClearDirtyFolders", "", RESULT_NONE);
export const cacheClearAll = operation("cacheClearAll", "", RESULT_NONE);
export const cacheClearFolder = operation("cacheClearFolder", T, RESULT_NONE);
export const cacheEmails = operation("cacheEmails", T + T, RESULT_BOOL);
export const cacheIndexAndStore = operation("cacheIndexAndStore", T + T + T, RESULT_COUNT);
export const cacheRemoveEmail = operation("cacheRemoveEmail", T + T, RESULT_BOOL);
export const cacheUpdateFlags = operation("cacheUpdateFlags", T + T + T, RESULT_BOOL);
export const cacheEnrichSearchContent = operation(
  "cacheEnrichSearchContent",
  T + T + T + T,
  RESULT_BOOL,
);
export const cacheEnrichAttachments = operation(
  "cacheEnrichAttachments",
  T + T + T + T + T,
  RESULT_BOOL,
);
export const cacheGetEmailCount = operation("cacheGetEmailCount", T, RESULT_COUNT);
export const cacheGetEmails = operation("cacheGetEmails", T, RESULT_TEXT);
export const cacheGetFolderMeta = operation("cacheGetFolderMeta", T, RESULT_TEXT);
export const cacheSetFolderMeta = operation("cacheSetFolderMeta", T + T, RESULT_BOOL);
export const cacheGetStats = operation("cacheGetStats", "", RESULT_TEXT);
export const cacheGetAllLabels = operation("cacheGetAllLabels", T, RESULT_TEXT);

// Cache export and import
export const cacheExportJson = operation("cacheExportJson", "", RESULT_TEXT);
export const cacheExportMeta = operation("cacheExportMeta", "", RESULT_TEXT);
export const cacheExportFolder = operation("cacheExportFolder", T, RESULT_TEXT);
export const cacheLoadFromJson = operation("cacheLoadFromJson", T, RESULT_BOOL);
export const cacheLoadMeta = operation("cacheLoadMeta", T, RESULT_BOOL);
export const cacheLoadFolder = operation("cacheLoadFolder", T, RESULT_BOOL);

// Cache search
export const cacheSearch = operation("cacheSearch", T, RESULT_TEXT);

// Conversation threading
export const normalizeSubject = operation("normalizeSubject", T, RESULT_TEXT);
export const buildThreads = operation("buildThreads", T, RESULT_TEXT);
export const addEmailToThread = operation("addEmailToThread", T + T, RESULT_TEXT);
export const removeEmailFromThread = operation("removeEmailFromThread", T + T + T, RESULT_TEXT);

// Address lists and server search results
export const splitAddresses = operation("splitAddresses", T, RESULT_TEXT);
export const parseRecipients = operation("parseRecipients", T, RESULT_TEXT);
export const parseAddresses = operation("parseAddresses", T, RESULT_TEXT);
export const processResultMessage = operation("processResultMessage", T, RESULT_TEXT);
export const parseSearchAttachments = operation("parseSearchAttachments", T, RESULT_TEXT);

// MIME composer and HTML text tools
export const buildMimeMessage = operation("buildMimeMessage", T + T, RESULT_TEXT);
export const encodeQuotedPrintable = operation("encodeQuotedPrintable", T, RESULT_TEXT);
export const htmlToText = operation("htmlToText", T, RESULT_TEXT);
export const extractInlineImages = operation("extractInlineImages", T, RESULT_TEXT);
export const sanitizeFilename = operation("sanitizeFilename", T, RESULT_TEXT);
export const wrapLongLines = operation("wrapLongLines", T + UNSIGNED, RESULT_TEXT);

// Full message for the reader
export const parseFullEmail = operation("parseFullEmail", T + T + T, RESULT_TEXT);

// Invitations and group members
export const extractICalendarRequest = operation("extractICalendarRequest", T, RESULT_TEXT);
export const extractGroupMembers = operation("extractGroupMembers", T, RESULT_TEXT);

// Signature parser
export const parseEmailSignature = operation("parseEmailSignature", T + T + T, RESULT_TEXT);

// Server response processors: the JSON text of a reply's element list in, JSON
// text out (plain text for processFallbackEmail, processNoteUid and
// processSkinFileRead); processDatasetGet also takes the wanted key.
export const processACLList = operation("processACLList", T, RESULT_TEXT);
export const processBalance = operation("processBalance", T, RESULT_TEXT);
export const processCallHistory = operation("processCallHistory", T, RESULT_TEXT);
export const processCallStart = operation("processCallStart", T, RESULT_TEXT);
export const processCliExecute = operation("processCliExecute", T, RESULT_TEXT);
export const processDatasetGet = operation("processDatasetGet", T + T, RESULT_TEXT);
export const processDatasetList = operation("processDatasetList", T, RESULT_TEXT);
export const processDatasetSubsets = operation("processDatasetSubsets", T, RESULT_TEXT);
export const processDirectoryBooks = operation("processDirectoryBooks", T, RESULT_TEXT);
export const processFallbackEmail = operation("processFallbackEmail", T, RESULT_TEXT);
export const processFetchItemAttributes = operation("processFetchItemAttributes", T, RESULT_TEXT);
export const processFileAttrRead = operation("processFileAttrRead", T, RESULT_TEXT);
export const processFileAttributes = operation("processFileAttributes", T, RESULT_TEXT);
export const processFileDirInfo = operation("processFileDirInfo", T, RESULT_TEXT);
export const processFileList = operation("processFileList", T, RESULT_TEXT);
export const processFileLock = operation("processFileLock", T, RESULT_TEXT);
export const processFileRead = operation("processFileRead", T, RESULT_TEXT);
export const processFolderReportItem = operation("processFolderReportItem", T, RESULT_TEXT);
export const processFolderStatus = operation("processFolderStatus", T, RESULT_TEXT);
export const processFolderSyncResponse = operation("processFolderSyncResponse", T, RESULT_TEXT);
export const processGetSummary = operation("processGetSummary", T, RESULT_TEXT);
export const processHttpCallResponse = operation("processHttpCallResponse", T, RESULT_TEXT);
export const processListFiles = operation("processListFiles", T, RESULT_TEXT);
export const processListKnownValues = operation("processListKnownValues", T, RESULT_TEXT);
export const processMailboxACLList = operation("processMailboxACLList", T, RESULT_TEXT);
export const processMailboxAliasList = operation("processMailboxAliasList", T, RESULT_TEXT);
export const processMailboxNames = operation("processMailboxNames", T, RESULT_TEXT);
export const processMailboxSubList = operation("processMailboxSubList", T, RESULT_TEXT);
export const processMeetingActivate = operation("processMeetingActivate", T, RESULT_TEXT);
export const processMeetingCreate = operation("processMeetingCreate", T, RESULT_TEXT);
export const processMeetingFind = operation("processMeetingFind", T, RESULT_TEXT);
export const processMucList = operation("processMucList", T, RESULT_TEXT);
export const processNoteFolders = operation("processNoteFolders", T, RESULT_TEXT);
export const processNoteList = operation("processNoteList", T, RESULT_TEXT);
export const processNoteUid = operation("processNoteUid", T, RESULT_TEXT);
export const processPrefsResponse = operation("processPrefsResponse", T, RESULT_TEXT);
export const processPresenceProbe = operation("processPresenceProbe", T, RESULT_TEXT);
export const processReadStatus = operation("processReadStatus", T, RESULT_TEXT);
export const processReadTime = operation("processReadTime", T, RESULT_TEXT);
export const processRosterList = operation("processRosterList", T, RESULT_TEXT);
export const processRpopList = operation("processRpopList", T, RESULT_TEXT);
export const processRunScript = operation("processRunScript", T, RESULT_TEXT);
export const processSMIMECert = operation("processSMIMECert", T, RESULT_TEXT);
export const processSessionKnownValues = operation("processSessionKnownValues", T, RESULT_TEXT);
export const processSessionReadStatus = operation("processSessionReadStatus", T, RESULT_TEXT);
export const processSessionReadTime = operation("processSessionReadTime", T, RESULT_TEXT);
export const processSharedFolders = operation("processSharedFolders", T, RESULT_TEXT);
export const processSkinFileList = operation("processSkinFileList", T, RESULT_TEXT);
export const processSkinFileRead = operation("processSkinFileRead", T, RESULT_TEXT);
export const processTwoFactorInfo = operation("processTwoFactorInfo", T, RESULT_TEXT);
export const processVerifyIdentity = operation("processVerifyIdentity", T, RESULT_TEXT);
export const processWhoAmI = operation("processWhoAmI", T, RESULT_TEXT);

// Calendar events, recurrence rules and tasks; deriveTaskStatus takes the
// percentage as a signed 32-bit number.
export const parseCalendarEvents = operation("parseCalendarEvents", T + T, RESULT_TEXT);
export const parseFullEvent = operation("parseFullEvent", T + T, RESULT_TEXT);
export const buildICalXml = operation("buildICalXml", T, RESULT_TEXT);
export const parseRrule = operation("parseRrule", T, RESULT_TEXT);
export const buildRrule = operation("buildRrule", T, RESULT_TEXT);
export const parseTasks = operation("parseTasks", T + T, RESULT_TEXT);
export const parseVtodo = operation("parseVtodo", T + T + T, RESULT_TEXT);
export const buildVTodoXml = operation("buildVTodoXml", T, RESULT_TEXT);
export const applyTaskChanges = operation("applyTaskChanges", T + T, RESULT_TEXT);
export const deriveTaskStatus = operation("deriveTaskStatus", SIGNED, RESULT_TEXT);

// Contacts, vCard XML and the CSV import helpers
export const parseContactEntries = operation("parseContactEntries", T, RESULT_TEXT);
export const parseContactFromSearch = operation("parseContactFromSearch", T, RESULT_TEXT);
export const buildVCardXml = operation("buildVCardXml", T, RESULT_TEXT);
export const updateVCardWithFormData = operation("updateVCardWithFormData", T + T, RESULT_TEXT);
export const serializeVCardToXml = operation("serializeVCardToXml", T, RESULT_TEXT);
export const parseCsvText = operation("parseCsvText", T, RESULT_TEXT);
export const normalizePhone = operation("normalizePhone", T, RESULT_TEXT);

// Mail rules, message tags, favourite mailboxes and element trees
export const buildRuleXml = operation("buildRuleXml", T, RESULT_TEXT);
export const parseRule = operation("parseRule", T, RESULT_TEXT);
export const buildMessageTagsXml = operation("buildMessageTagsXml", T, RESULT_TEXT);
export const parseMessageTagsXml = operation("parseMessageTagsXml", T, RESULT_TEXT);
export const buildFavoritesXml = operation("buildFavoritesXml", T, RESULT_TEXT);
export const parseFavoritesXml = operation("parseFavoritesXml", T, RESULT_TEXT);
export const findNode = operation("findNode", T + T, RESULT_TEXT);
export const serializeXmlNode = operation("serializeXmlNode", T, RESULT_TEXT);
export const escapeXml = operation("escapeXml", T, RESULT_TEXT);
export const normalizeColor = operation("normalizeColor", T, RESULT_TEXT);

// Access rights and shared-file links
export const formatRights = operation("formatRights", T, RESULT_TEXT);
export const getRightsFromPreset = operation("getRightsFromPreset", T, RESULT_TEXT);
export const getPresetFromRights = operation("getPresetFromRights", T, RESULT_TEXT);
export const parseRightsString = operation("parseRightsString", T, RESULT_TEXT);
export const hasRight = operation("hasRight", T + T, RESULT_BOOL);
export const canRead = operation("canRead", T, RESULT_BOOL);
export const canWrite = operation("canWrite", T, RESULT_BOOL);
export const canDelete = operation("canDelete", T, RESULT_BOOL);
export const isAdmin = operation("isAdmin", T, RESULT_BOOL);
export const isSharedPath = operation("isSharedPath", T, RESULT_BOOL);
export const getOwnerFromPath = operation("getOwnerFromPath", T, RESULT_TEXT);
export const buildViewerUrl = operation("buildViewerUrl", T + T + T + T, RESULT_TEXT);
export const buildUploadUrl = operation("buildUploadUrl", T + T + T + T, RESULT_TEXT);
export const buildPublicUrl = operation("buildPublicUrl", T + T + T + T, RESULT_TEXT);

// One-time codes: the clock is Date.now, the secret's bytes come from the
// platform's secure random source.
export const generateTotpSecret = operation("generateTotpSecret", "", RESULT_TEXT);
export const verifyTotpCode = operation("verifyTotpCode", T + T + SIGNED, RESULT_BOOL);
export const processTotpSetup = operation("processTotpSetup", T, RESULT_TEXT);
