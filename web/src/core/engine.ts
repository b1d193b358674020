// Loads the engine module once per page and wraps its exports, so that the
// rest of the front end passes and receives plain values: objects cross the
// boundary as JSON text, and the records that come back get real dates.

/** The glue module as loaded: its initialiser and one function per export. */
export type EngineModule = {
  default: (source: BufferSource) => Promise<unknown>;
} & Record<string, unknown>;

type Export = (...args: unknown[]) => unknown;

export const ENGINE_NOT_INITIALIZED = "WASM engine not initialized — call initEngine() first";
const GLUE_FILE = "norva_engine.js";
const WASM_FILE = "norva_engine_bg.wasm";

let engine: EngineModule | null = null;
let loading: Promise<void> | null = null;

/**
 * The directory of the page's own scripts: the engine's files are served
 * beside them. Resolved to an absolute address, as a module import resolves
 * relative addresses against the importing module, not the page.
 */
export function assetBase(): string {
  for (const script of Array.from(document.getElementsByTagName("script"))) {
    const src = script.src;
    if (src.includes("app.js") || src.includes("MailView.js")) {
      return src.slice(0, src.lastIndexOf("/") + 1);
    }
  }
  return new URL("./", document.baseURI).href;
}

async function load(): Promise<void> {
  const base = assetBase();
  const glue = (await import(/* @vite-ignore */ base + GLUE_FILE)) as EngineModule;
  const response = await fetch(base + WASM_FILE);
  if (!response.ok) throw new Error(`${WASM_FILE}: HTTP ${response.status}`);
  await glue.default(await response.arrayBuffer());
  engine = glue;
}

/**
 * Loads the engine; any number of calls share one load. A failed load stays
 * failed for the page's life (a reload tries again).
 */
export function initEngine(): Promise<void> {
  if (engine) return Promise.resolve();
  loading ??= load().catch((err: unknown) => {
    console.error("[Engine] Failed to initialize WASM engine:", err);
    throw err;
  });
  return loading;
}

export function getWasm(): EngineModule {
  if (!engine) throw new Error(ENGINE_NOT_INITIALIZED);
  return engine;
}

export function isEngineReady(): boolean {
  return engine !== null;
}

// ---- calling convention

function exportOf(name: string): Export | null {
  const fn = getWasm()[name];
  return typeof fn === "function" ? (fn as Export) : null;
}

function call(name: string, args: unknown[], json: readonly number[] = []): unknown {
  const fn = exportOf(name);
  if (!fn) throw new Error(`engine export ${name} is missing`);
  return fn(...args.map((arg, i) => (json.includes(i + 1) ? JSON.stringify(arg) : arg)));
}

function parse<T>(answer: unknown): T {
  return JSON.parse(answer as string) as T;
}

/** A wrapper that answers what the engine answers (a text, number or flag). */
function plain<T = string>(name: string, json: readonly number[] = []) {
  return (...args: unknown[]): T => call(name, args, json) as T;
}

/** A wrapper that parses the engine's JSON answer. */
function parsed<T = unknown>(name: string, json: readonly number[] = []) {
  return (...args: unknown[]): T => parse<T>(call(name, args, json));
}

/** A parsed wrapper whose "null" answer gives `none`. */
function nullable<N>(name: string, json: readonly number[], none: N) {
  return <T = unknown>(...args: unknown[]): T | N => {
    const answer = call(name, args, json);
    return answer === "null" ? none : parse<T>(answer);
  };
}

/** A server reply processor: JSON text in, text out. */
function processor(name: string) {
  return (json: string, ...rest: string[]): string => call(name, [json, ...rest]) as string;
}

// ---- date repair

type Dated = { date?: unknown };

/** A record whose date is text gets a date value; an empty text is now. */
export function fixEmailDate<T>(record: T): T {
  const r = record as Dated | null;
  if (r && typeof r === "object" && typeof r.date === "string") {
    r.date = r.date === "" ? new Date() : new Date(r.date);
  }
  return record;
}

type Thread = { emails?: unknown[]; latestEmail?: unknown };

function fixThreadDates<T>(threads: T): T {
  if (!Array.isArray(threads)) return threads;
  for (const thread of threads as Thread[]) {
    if (!thread || typeof thread !== "object") continue;
    thread.emails?.forEach(fixEmailDate);
    fixEmailDate(thread.latestEmail);
  }
  return threads;
}

function threadOp(name: string, json: readonly number[]) {
  return <T = unknown>(...args: unknown[]): T => fixThreadDates(parse<T>(call(name, args, json)));
}

let summaryErrorLogged = false;

// ---- the wrappers, in the module's order

export const addEmailToThread = threadOp("addEmailToThread", [1, 2]);
export const applyTaskChanges = parsed("applyTaskChanges", [1, 2]);
export const buildFavoritesXml = plain("buildFavoritesXml", [1]);
export const buildICalXml = plain("buildICalXml");
export const buildMailboxTree = parsed("buildMailboxTree", [1, 2]);
export const buildMessageTagsXml = plain("buildMessageTagsXml", [1]);
export const buildMimeMessage = plain("buildMimeMessage");
export const buildPublicUrl = plain("buildPublicUrl");
export const buildRrule = plain("buildRrule");
export const buildRuleXml = plain("buildRuleXml", [1]);
export const buildThreads = threadOp("buildThreads", [1]);
export const buildUploadUrl = plain("buildUploadUrl");
export const buildVCardXml = plain("buildVCardXml");
export const buildVTodoXml = plain("buildVTodoXml");
export const buildViewerUrl = plain("buildViewerUrl");
export const cacheClearAll = plain<void>("cacheClearAll");
export const cacheClearDirty = plain<void>("cacheClearDirty");
export const cacheClearDirtyFolders = plain<void>("cacheClearDirtyFolders");
export const cacheClearFolder = plain<void>("cacheClearFolder");

export function cacheDirtyFolders(): string[] {
  try {
    return parse<string[]>(call("cacheDirtyFolders", []));
  } catch {
    return [];
  }
}

export const cacheEmails = plain<boolean>("cacheEmails", [2]);

/**
 * Stores a message's search text and attachments; an engine without the
 * attachment export still gets the search text.
 */
export function cacheEnrichAttachments(
  folder: string,
  uid: string,
  body: string,
  attachmentNames: string,
  attachments: unknown[] = [],
): boolean {
  if (!exportOf("cacheEnrichAttachments")) {
    return cacheEnrichSearchContent(folder, uid, body, attachmentNames);
  }
  return call(
    "cacheEnrichAttachments",
    [folder, uid, body, attachmentNames, attachments],
    [5],
  ) as boolean;
}

export function cacheEnrichSearchContent(
  folder: string,
  uid: string,
  body: string,
  attachmentNames: string,
): boolean {
  if (!exportOf("cacheEnrichSearchContent")) return false;
  return call("cacheEnrichSearchContent", [folder, uid, body, attachmentNames]) as boolean;
}

export const cacheExportFolder = plain("cacheExportFolder");
export const cacheExportJson = plain("cacheExportJson");
export const cacheExportMeta = plain("cacheExportMeta");
export const cacheGetAllLabels = parsed<string[]>("cacheGetAllLabels");
export const cacheGetEmailCount = plain<number>("cacheGetEmailCount");
export const cacheGetEmails = parsed("cacheGetEmails");
export const cacheGetFolderMeta = nullable("cacheGetFolderMeta", [], null);
export const cacheGetStats = parsed("cacheGetStats");
export const cacheIndexAndStore = plain<number>("cacheIndexAndStore", [1]);
export const cacheInit = plain<boolean>("cacheInit");
export const cacheIsDirty = plain<boolean>("cacheIsDirty");
export const cacheLoadFolder = plain<boolean>("cacheLoadFolder");
export const cacheLoadFromJson = plain<boolean>("cacheLoadFromJson");
export const cacheLoadMeta = plain<boolean>("cacheLoadMeta");
export const cacheRemoveEmail = plain<boolean>("cacheRemoveEmail");
export const cacheSearch = parsed("cacheSearch", [1]);
export const cacheSetFolderMeta = plain<boolean>("cacheSetFolderMeta", [2]);
export const cacheShutdown = plain<void>("cacheShutdown");
export const cacheUpdateFlags = plain<boolean>("cacheUpdateFlags", [3]);
export const canDelete = plain<boolean>("canDelete");
export const canRead = plain<boolean>("canRead");
export const canWrite = plain<boolean>("canWrite");
export const cmd = plain("resolveCmd");
export const createEmailIndex = parsed("createEmailIndex", [1]);
export const createEmailIndexBatch = parsed("createEmailIndexBatch", [1]);
export const deriveTaskStatus = plain("deriveTaskStatus");
export const encodeQuotedPrintable = plain("encodeQuotedPrintable");
export const engineVersion = plain("engineVersion");
export const escapeXml = plain("escapeXml");
export const extractGroupMembers = parsed("extractGroupMembers", [1]);
export const extractICalendarRequest = nullable("extractICalendarRequest", [1], undefined);
export const findNode = nullable("findNode", [1], null);
export const formatRights = plain("formatRights");
export const formatZENRODate = plain("formatZENRODate");

export function getOwnerFromPath(path: string): string | null {
  const owner = call("getOwnerFromPath", [path]) as string;
  return owner === "" ? null : owner;
}

export const getPresetFromRights = plain("getPresetFromRights");
export const getRightsFromPreset = plain("getRightsFromPreset");
export const hasRight = plain<boolean>("hasRight");
export const htmlToText = plain("htmlToText");
export const isAdmin = plain<boolean>("isAdmin");
export const isSharedPath = plain<boolean>("isSharedPath");
export const normalizeColor = plain("normalizeColor");
export const normalizePhone = plain("normalizePhone");
export const normalizeSubject = plain("normalizeSubject");
export const parseAddresses = parsed("parseAddresses");
export const parseOVKDictionary = parsed("parseOVKDictionary");
export const parseCalendarEvents = parsed("parseCalendarEvents", [1]);
export const parseContactEntries = parsed("parseContactEntries", [1]);
export const parseContactFromSearch = parsed("parseContactFromSearch", [1]);
export const parseCsvText = parsed("parseCsvText");
export const parseDate = plain("parseDate");
export const parseEmailSignature = parsed("parseEmailSignature");

export function parseEmailSummaries<T = unknown>(...args: unknown[]): T[] {
  return parse<T[]>(call("parseEmailSummaries", args, [1])).map(fixEmailDate);
}

/** One summary, or null when the engine found none or failed (logged once). */
export function parseEmailSummary<T = unknown>(...args: unknown[]): T | null {
  const answer = call("parseEmailSummary", args, [1]);
  if (answer === "null") return null;
  const record = parse<T | null>(answer);
  if (record && typeof record === "object" && "_error" in record) {
    if (!summaryErrorLogged) {
      summaryErrorLogged = true;
      console.error(
        "[Engine] parseEmailSummary WASM error:",
        (record as { _error: unknown })._error,
      );
    }
    return null;
  }
  return fixEmailDate(record);
}

export const parseFavoritesXml = parsed("parseFavoritesXml", [1]);

export function parseFullEmail<T = unknown>(...args: unknown[]): T {
  return fixEmailDate(parse<T>(call("parseFullEmail", args, [1])));
}

export const parseFullEvent = parsed("parseFullEvent", [1]);
export const parseMessageTagsXml = parsed("parseMessageTagsXml", [1]);
export const parseRecipients = parsed("parseRecipients");
export const parseRightsString = parsed("parseRightsString");
export const parseRrule = nullable("parseRrule", [], null);
export const parseRule = parsed("parseRule", [1]);
export const parseSearchAttachments = parsed("parseSearchAttachments", [1]);
export const parseTasks = parsed("parseTasks", [1]);
export const parseVtodo = parsed("parseVtodo", [1]);
export const parseZENRODate = parsed("parseZENRODate");
export const processACLList = processor("processACLList");
export const processBalance = processor("processBalance");
export const processCallHistory = processor("processCallHistory");
export const processCallStart = processor("processCallStart");
export const processCliExecute = processor("processCliExecute");
export const processDatasetGet = processor("processDatasetGet");
export const processDatasetList = processor("processDatasetList");
export const processDatasetSubsets = processor("processDatasetSubsets");
export const processDirectoryBooks = processor("processDirectoryBooks");
export const processFallbackEmail = processor("processFallbackEmail");
export const processFetchItemAttributes = processor("processFetchItemAttributes");
export const processFileAttrRead = processor("processFileAttrRead");
export const processFileAttributes = processor("processFileAttributes");
export const processFileDirInfo = processor("processFileDirInfo");
export const processFileList = processor("processFileList");
export const processFileLock = processor("processFileLock");
export const processFileRead = processor("processFileRead");
export const processFolderReportItem = processor("processFolderReportItem");
export const processFolderStatus = processor("processFolderStatus");
export const processFolderSyncResponse = processor("processFolderSyncResponse");
export const processGetSummary = processor("processGetSummary");
export const processHttpCallResponse = processor("processHttpCallResponse");
export const processListFiles = processor("processListFiles");
export const processListKnownValues = processor("processListKnownValues");
export const processMailboxACLList = processor("processMailboxACLList");
export const processMailboxAliasList = processor("processMailboxAliasList");
export const processMailboxNames = processor("processMailboxNames");
export const processMailboxSubList = processor("processMailboxSubList");
export const processMeetingActivate = processor("processMeetingActivate");
export const processMeetingCreate = processor("processMeetingCreate");
export const processMeetingFind = processor("processMeetingFind");
export const processMucList = processor("processMucList");
export const processNoteFolders = processor("processNoteFolders");
export const processNoteList = processor("processNoteList");
export const processNoteUid = processor("processNoteUid");
export const processPrefsResponse = processor("processPrefsResponse");
export const processPresenceProbe = processor("processPresenceProbe");
export const processReadStatus = processor("processReadStatus");
export const processReadTime = processor("processReadTime");

/** A result message; a date it carries becomes a date value. */
export function processResultMessage<T = unknown>(...args: unknown[]): T {
  const result = parse<T>(call("processResultMessage", args, [1]));
  const r = result as Dated | null;
  if (r && typeof r === "object" && r.date !== undefined && r.date !== null) {
    r.date = new Date(r.date as string | number);
  }
  return result;
}

export const processRosterList = processor("processRosterList");
export const processRpopList = processor("processRpopList");
export const processRunScript = processor("processRunScript");
export const processSMIMECert = processor("processSMIMECert");
export const processSessionKnownValues = processor("processSessionKnownValues");
export const processSessionReadStatus = processor("processSessionReadStatus");
export const processSessionReadTime = processor("processSessionReadTime");
export const processSharedFolders = processor("processSharedFolders");
export const processSkinFileList = processor("processSkinFileList");
export const processSkinFileRead = processor("processSkinFileRead");
export const processTotpSetup = processor("processTotpSetup");
export const processTwoFactorInfo = processor("processTwoFactorInfo");
export const processVerifyIdentity = processor("processVerifyIdentity");
export const processWhoAmI = processor("processWhoAmI");
export const removeEmailFromThread = threadOp("removeEmailFromThread", [1]);
export const resolveFlags = parsed("resolveFlags", [1]);
export const sanitizeFilename = plain("sanitizeFilename");
export const serializeVCardToXml = plain("serializeVCardToXml", [1]);
export const serializeXmlNode = plain("serializeXmlNode", [1]);
export const splitAddresses = parsed("splitAddresses");
export const updateVCardWithFormData = parsed("updateVCardWithFormData", [1, 2]);
export const wasmExtractInlineImages = parsed("extractInlineImages");
export const wasmGenerateTotpSecret = plain("generateTotpSecret");

export function wasmVerifyTotpCode(secret: string, code: string, window: number): boolean {
  return call("verifyTotpCode", [secret, code, window]) as boolean;
}

export function wrapLongLines(text: string, width = 900): string {
  return call("wrapLongLines", [text, width]) as string;
}
