// The complete document an isolated mail frame shows: the program's reading
// style, dark mode, the signed-part frame and the click script that hands
// links to the host.

export const OPEN_URL_MESSAGE = "norva-open-url";

const frameStyle = (padding: string) => `*, *::before, *::after { box-sizing: border-box; }
body { margin: 0; padding: ${padding}; font-family: system-ui, -apple-system, BlinkMacSystemFont, 'Segoe UI', Roboto, sans-serif; font-size: 14px; line-height: 1.6; color: #1f2937; word-wrap: break-word; overflow-wrap: break-word; }
html.dark body { color: #e5e7eb; background-color: #1f2937; }
.signed-part { border: 5px solid #070; padding: 12px; }
html.dark .signed-part { border-color: #0a0; }
a { color: #2563eb; text-decoration: underline; cursor: pointer; }
html.dark a { color: #60a5fa; }
ol { list-style-type: decimal; padding-left: 2em; margin: 1em 0; }
ul { list-style-type: disc; padding-left: 2em; margin: 1em 0; }
ol li, ul li { padding-left: 0.5em; margin: 0.25em 0; }
ul ul, ol ol, ul ol, ol ul { margin: 0.5em 0; }
table { border-collapse: collapse; }
td, th { padding: 0.5em; }
blockquote { border-left: 3px solid #d1d5db; padding-left: 1em; margin: 1em 0; color: #6b7280; }
html.dark blockquote { border-left-color: #4b5563; color: #9ca3af; }
p { margin: 0.75em 0; }
h1, h2, h3, h4, h5, h6 { font-weight: 600; margin: 1em 0 0.5em; }
p[style*="mso-list"] { display: list-item; list-style-position: inside; margin-left: 2em; }
img:not([width]):not([height]):not([style*="width"]):not([style*="height"]) { max-width: 100%; height: auto; }
pre { background: #f3f4f6; padding: 1em; overflow-x: auto; border-radius: 4px; }
html.dark pre { background: #374151; }
code { background: #f3f4f6; padding: 0.125em 0.25em; border-radius: 2px; font-size: 0.9em; }
html.dark code { background: #374151; }`;

// Runs inside the frame: links go to the host instead of navigating the frame.
const CLICK_SCRIPT = `<script>
document.addEventListener("click", function (event) {
  var node = event.target;
  while (node && node.nodeName !== "A") node = node.parentNode;
  if (!node) return;
  var href = node.getAttribute("href");
  if (!href) return;
  // "#" and script links go nowhere: under the base element "#" would load
  // the server's start page into the frame.
  event.preventDefault();
  event.stopPropagation();
  if (href === "#" || /^\\s*javascript:/i.test(href)) return;
  parent.postMessage({ type: "${OPEN_URL_MESSAGE}", url: node.href }, "*");
}, true);
</script>`;

const escapeAttribute = (value: string) =>
  value
    .replaceAll("&", "&amp;")
    .replaceAll('"', "&quot;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;");

export interface FrameDocumentOptions {
  content: string;
  padding: string;
  signed: boolean;
  dark: boolean;
  /** Origin of the mail server, without a trailing "/". */
  serverOrigin: string;
}

export function buildFrameDocument(options: FrameDocumentOptions): string {
  const body = options.signed
    ? `<div class="signed-part">${options.content}</div>`
    : options.content;
  return (
    `<!DOCTYPE html><html${options.dark ? ' class="dark"' : ""}><head>` +
    '<meta charset="utf-8">' +
    '<meta name="viewport" content="width=device-width, initial-scale=1">' +
    '<meta name="referrer" content="no-referrer">' +
    `<base href="${escapeAttribute(options.serverOrigin + "/")}">` +
    `<style>${frameStyle(options.padding)}</style>` +
    `</head><body>${body}</body>${CLICK_SCRIPT}</html>`
  );
}

const IMAGE_TYPES: Readonly<Record<string, string>> = {
  jpg: "jpeg",
  jpeg: "jpeg",
  png: "png",
  gif: "gif",
  webp: "webp",
  svg: "svg+xml",
  bmp: "bmp",
  avif: "avif",
};

/** The image media subtype a URL's extension names; "jpeg" when it names none. */
export function imageSubtype(url: string): string {
  const path = url.split(/[?#]/, 1)[0];
  const extension = /\.([a-z0-9]+)$/i.exec(path)?.[1].toLowerCase() ?? "";
  return IMAGE_TYPES[extension] ?? "jpeg";
}

/**
 * Replaces every remote image source by a data URI of its bytes, fetched once
 * per URL (`cache` carries the answers across documents); an image whose fetch
 * fails keeps its URL. Blocked images have an empty source and are left alone.
 */
export async function inlineRemoteImages(
  html: string,
  fetchBase64: (url: string) => Promise<string>,
  cache: Map<string, string>,
): Promise<{ html: string; failures: number }> {
  const template = document.createElement("template");
  template.innerHTML = html;
  const images = [...template.content.querySelectorAll("img")].filter((img) =>
    (img.getAttribute("src") ?? "").startsWith("http"),
  );
  if (images.length === 0) return { html, failures: 0 };
  const urls = [...new Set(images.map((img) => img.getAttribute("src")!))];
  let failures = 0;
  await Promise.all(
    urls
      .filter((url) => !cache.has(url))
      .map(async (url) => {
        try {
          cache.set(url, `data:image/${imageSubtype(url)};base64,${await fetchBase64(url)}`);
        } catch (e) {
          failures++;
          console.warn("[SandboxedEmail] Image fetch failed:", url, e);
        }
      }),
  );
  for (const img of images) {
    const data = cache.get(img.getAttribute("src")!);
    if (data) img.setAttribute("src", data);
  }
  return { html: template.innerHTML, failures };
}

/**
 * The calendar route for a scheduling-poll link of the product's gateway, or
 * null for any other URL.
 */
export function pollRoute(url: string): string | null {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return null;
  }
  const match = /^\/sys\/norvagw\.wovk\/poll\/~([^/]+)\/([^/]+)\/pwd\/([^/]+)\/?$/i.exec(
    parsed.pathname,
  );
  if (!match) return null;
  const [, organizer, poll, key] = match.map((part) => {
    try {
      return decodeURIComponent(part);
    } catch {
      return part;
    }
  });
  const query = new URLSearchParams({ poll, org: organizer, pwd: key });
  const e = parsed.searchParams.get("e");
  if (e !== null) query.set("e", e);
  return "/calendar?" + query.toString();
}
