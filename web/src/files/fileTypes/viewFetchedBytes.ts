// Shows fetched attachment and file bytes in a new browsing context. An
// object URL carries the app's origin, so received HTML, SVG or XML would run
// its script as the signed-in user: HTML is rendered in a frame with an opaque
// origin and no script, SVG is shown as a picture, XML and script as text.
import { bareMediaType, getExtension } from "./fileTypes";

/** How the bytes are shown: in a sandboxed frame, as a picture, as source text, or as they are. */
export type ViewingMode = "frame" | "image" | "source" | "direct";

export interface Viewing {
  mode: ViewingMode;
  /** The media type of the object URL. */
  type: string;
}

const HTML_EXTENSIONS = new Set(["html", "htm", "xhtml", "xht"]);
const HTML_TYPES = new Set(["text/html", "application/xhtml+xml"]);
const SOURCE_EXTENSIONS = new Set(["xml", "js"]);
const SOURCE_TYPES = new Set([
  "text/xml",
  "application/xml",
  "text/javascript",
  "application/javascript",
]);
const SVG_TYPE = "image/svg+xml";

/** The viewing of a file by its name and media type; the name or the type alone is enough to be careful. */
export function viewingOf(name: string, mediaType: string): Viewing {
  const extension = getExtension(name);
  const type = bareMediaType(mediaType);
  if (HTML_EXTENSIONS.has(extension) || HTML_TYPES.has(type)) {
    const xhtml = type === "application/xhtml+xml" || extension.startsWith("xht");
    return { mode: "frame", type: xhtml ? "application/xhtml+xml" : "text/html" };
  }
  if (extension === "svg" || type === SVG_TYPE) return { mode: "image", type: SVG_TYPE };
  if (SOURCE_EXTENSIONS.has(extension) || SOURCE_TYPES.has(type)) {
    return { mode: "source", type: "text/plain" };
  }
  return { mode: "direct", type: mediaType };
}

/** A page of our own around the content: a frame without script or origin, or a picture. */
function writeWrapper(target: Window, mode: "frame" | "image", url: string, name: string): void {
  const doc = target.document;
  doc.title = name;
  const style = doc.createElement("style");
  style.textContent =
    "html,body{margin:0;height:100%}" +
    "iframe{display:block;border:0;width:100%;height:100%}" +
    "body.picture{display:flex;align-items:center;justify-content:center;background:#f3f4f6}" +
    "img{max-width:100%;max-height:100%}";
  doc.head.appendChild(style);
  if (mode === "frame") {
    const frame = doc.createElement("iframe");
    // Links may open outside; scripts, forms and the app's origin stay out.
    frame.setAttribute("sandbox", "allow-popups allow-popups-to-escape-sandbox");
    frame.setAttribute("referrerpolicy", "no-referrer");
    frame.title = name;
    frame.src = url;
    doc.body.appendChild(frame);
  } else {
    doc.body.className = "picture";
    const img = doc.createElement("img");
    img.alt = name;
    img.src = url;
    doc.body.appendChild(img);
  }
}

/**
 * Opens the bytes in a new browsing context and answers the object URL, which
 * the caller revokes when it is done with it; `opened` is false when no
 * window could be opened.
 */
export function viewFetchedBytes(
  bytes: Blob | BlobPart,
  name: string,
  mediaType: string,
): { url: string; opened: boolean } {
  const viewing = viewingOf(name, mediaType);
  const url = URL.createObjectURL(new Blob([bytes], { type: viewing.type }));
  if (viewing.mode === "frame" || viewing.mode === "image") {
    const target = window.open("", "_blank");
    if (target) writeWrapper(target, viewing.mode, url, name);
    return { url, opened: target !== null };
  }
  return { url, opened: window.open(url, "_blank") !== null };
}
