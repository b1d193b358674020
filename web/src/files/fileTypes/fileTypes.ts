// Classifies files by the extension of their name: the icon colours, whether
// the document editor opens them, whether the page can preview them, and
// whether they are pictures.

/** [page colour, fold colour, band colour]. */
export type ColorTriple = readonly [string, string, string];

export const DEFAULT_COLORS: ColorTriple = ["#9E9E9E", "#8E8E8E", "#7E7E7E"];
export const FOLDER_COLORS: ColorTriple = ["#FFF8E1", "#FFE082", "#FFA000"];

const WORD: ColorTriple = ["#4A90D9", "#3B7CC0", "#2D68A8"];
const SHEET: ColorTriple = ["#4CAF50", "#43A047", "#388E3C"];
const SLIDES: ColorTriple = ["#FF9800", "#FB8C00", "#F57C00"];
const GREY_BLUE: ColorTriple = ["#607D8B", "#546E7A", "#455A64"];
const JPEG: ColorTriple = ["#E91E63", "#D81B60", "#C2185B"];
const TIFF: ColorTriple = ["#F48FB1", "#F06292", "#EC407A"];
const GZIP: ColorTriple = ["#90A4AE", "#78909C", "#607D8B"];
const MPEG: ColorTriple = ["#9575CD", "#7E57C2", "#673AB7"];
const HTML: ColorTriple = ["#E44D26", "#D43D16", "#C42D06"];
const XML: ColorTriple = ["#FF7043", "#F4511E", "#E64A19"];

export const FILE_COLORS: Readonly<Record<string, ColorTriple>> = {
  pdf: ["#FF6B6B", "#E05252", "#CC4444"],
  doc: WORD,
  docx: WORD,
  docm: WORD,
  dot: WORD,
  dotx: WORD,
  dotm: WORD,
  odt: WORD,
  rtf: ["#5BA0E0", "#4990D0", "#3B80C0"],
  xls: SHEET,
  xlsx: SHEET,
  xlsm: SHEET,
  xlt: SHEET,
  xltx: SHEET,
  xltm: SHEET,
  ods: SHEET,
  csv: ["#66BB6A", "#5AAF5E", "#4EA352"],
  ppt: SLIDES,
  pptx: SLIDES,
  pptm: SLIDES,
  pot: SLIDES,
  potx: SLIDES,
  potm: SLIDES,
  odp: SLIDES,
  jpg: JPEG,
  jpeg: JPEG,
  png: ["#9C27B0", "#8E24AA", "#7B1FA2"],
  gif: ["#F06292", "#EC407A", "#E91E63"],
  bmp: ["#BA68C8", "#AB47BC", "#9C27B0"],
  webp: ["#AB47BC", "#9C27B0", "#8E24AA"],
  svg: ["#EC407A", "#E91E63", "#D81B60"],
  ico: ["#CE93D8", "#BA68C8", "#AB47BC"],
  tiff: TIFF,
  tif: TIFF,
  zip: ["#795548", "#6D4C41", "#5D4037"],
  rar: ["#8D6E63", "#795548", "#6D4C41"],
  "7z": ["#A1887F", "#8D6E63", "#795548"],
  tar: ["#78909C", "#607D8B", "#546E7A"],
  gz: GZIP,
  gzip: GZIP,
  bz2: ["#BCAAA4", "#A1887F", "#8D6E63"],
  xz: ["#B0BEC5", "#90A4AE", "#78909C"],
  mp3: ["#00BCD4", "#00ACC1", "#0097A7"],
  wav: ["#26C6DA", "#00BCD4", "#00ACC1"],
  ogg: ["#4DD0E1", "#26C6DA", "#00BCD4"],
  flac: ["#00ACC1", "#0097A7", "#00838F"],
  aac: ["#80DEEA", "#4DD0E1", "#26C6DA"],
  wma: ["#0097A7", "#00838F", "#006064"],
  m4a: ["#4DD0E1", "#00BCD4", "#0097A7"],
  mp4: ["#673AB7", "#5E35B1", "#512DA8"],
  avi: ["#7E57C2", "#673AB7", "#5E35B1"],
  mkv: ["#9575CD", "#7E57C2", "#673AB7"],
  mov: ["#5E35B1", "#512DA8", "#4527A0"],
  wmv: ["#B39DDB", "#9575CD", "#7E57C2"],
  flv: ["#512DA8", "#4527A0", "#311B92"],
  webm: ["#7E57C2", "#5E35B1", "#4527A0"],
  mpeg: MPEG,
  mpg: MPEG,
  txt: GREY_BLUE,
  html: HTML,
  htm: HTML,
  css: ["#264DE4", "#163DD4", "#062DC4"],
  js: ["#FFEB3B", "#FDD835", "#FBC02D"],
  ts: ["#3178C6", "#2168B6", "#1158A6"],
  json: ["#FFA000", "#FF8F00", "#FF6F00"],
  xml: XML,
  xsl: XML,
  py: ["#3776AB", "#2D6A9F", "#235E93"],
  java: ["#B07219", "#A06209", "#905200"],
  c: ["#555555", "#454545", "#353535"],
  cpp: ["#F34B7D", "#E33B6D", "#D32B5D"],
  h: ["#777777", "#676767", "#575757"],
  hpp: ["#F57F9F", "#E56F8F", "#D55F7F"],
  sql: ["#E38C00", "#D37C00", "#C36C00"],
  sh: ["#89E051", "#79D041", "#69C031"],
  bat: ["#C1F12E", "#B1E11E", "#A1D10E"],
  ps1: ["#2671BE", "#1661AE", "#06519E"],
  rb: ["#CC342D", "#BC241D", "#AC140D"],
  php: ["#777BB4", "#676BA4", "#575B94"],
  go: ["#00ADD8", "#009DC8", "#008DB8"],
  rs: ["#DEA584", "#CE9574", "#BE8564"],
  swift: ["#F05138", "#E04128", "#D03118"],
  kt: ["#7F52FF", "#6F42EF", "#5F32DF"],
  eml: ["#EA4335", "#DA3325", "#CA2315"],
  msg: ["#0078D4", "#0068C4", "#0058B4"],
  exe: GREY_BLUE,
  dmg: GREY_BLUE,
  iso: GREY_BLUE,
  apk: GREY_BLUE,
  ipa: GREY_BLUE,
};

/** The extension for a media type, used when a name has none. */
export const MIME_EXTENSIONS: Readonly<Record<string, string>> = {
  "application/pdf": "pdf",
  "application/msword": "doc",
  "application/vnd.openxmlformats-officedocument.wordprocessingml.document": "docx",
  "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet": "xlsx",
  "application/vnd.openxmlformats-officedocument.presentationml.presentation": "pptx",
  "application/vnd.ms-excel": "xls",
  "application/vnd.ms-powerpoint": "ppt",
  "application/zip": "zip",
  "application/x-rar-compressed": "rar",
  "application/x-7z-compressed": "7z",
  "application/gzip": "gz",
  "text/plain": "txt",
  "text/html": "html",
  "text/css": "css",
  "text/javascript": "js",
  "application/javascript": "js",
  "application/json": "json",
  "application/xml": "xml",
  "text/xml": "xml",
  "image/jpeg": "jpg",
  "image/png": "png",
  "image/gif": "gif",
  "image/webp": "webp",
  "image/svg+xml": "svg",
  "image/bmp": "bmp",
  "audio/mpeg": "mp3",
  "audio/wav": "wav",
  "audio/ogg": "ogg",
  "video/mp4": "mp4",
  "video/webm": "webm",
  "video/x-msvideo": "avi",
  "message/rfc822": "eml",
};

export const OFFICE_EXTENSIONS: ReadonlySet<string> = new Set(
  "doc docx docm dot dotm dotx odt rtf xls xlsx xlsm xlt xltm xltx ods csv ppt pptx pptm pot potm potx odp".split(
    " ",
  ),
);

export const PREVIEW_EXTENSIONS: ReadonlySet<string> = new Set(
  "jpg jpeg png gif webp svg bmp pdf txt html htm css js json xml".split(" "),
);

export const IMAGE_EXTENSIONS: ReadonlySet<string> = new Set(
  "jpg jpeg png gif webp svg bmp ico tiff tif".split(" "),
);

/** The lower-cased text after the last dot; empty without a dot. */
export function getExtension(name: string): string {
  const dot = name.lastIndexOf(".");
  return dot < 0 ? "" : name.slice(dot + 1).toLowerCase();
}

/** A media type without its parameters, lower-cased. */
export function bareMediaType(mimeType: string | undefined): string {
  return (mimeType ?? "").split(";")[0].trim().toLowerCase();
}

export function getFileIconColors(name: string, mimeType?: string): ColorTriple {
  const extension = getExtension(name) || MIME_EXTENSIONS[bareMediaType(mimeType)] || "";
  return Object.hasOwn(FILE_COLORS, extension) ? FILE_COLORS[extension] : DEFAULT_COLORS;
}

/** Whether the document editor handles the type; says nothing of whether one is configured. */
export function canOpenInCollaboraByExtension(name: string): boolean {
  return OFFICE_EXTENSIONS.has(getExtension(name));
}

export function canPreview(name: string): boolean {
  return PREVIEW_EXTENSIONS.has(getExtension(name));
}

export function isImage(name: string): boolean {
  return IMAGE_EXTENSIONS.has(getExtension(name));
}

/** A folder entry: named "folder" or "directory" (any case), or ending with "/". */
export function isFolderName(name: string): boolean {
  return /^(folder|directory)$/i.test(name) || name.endsWith("/");
}
