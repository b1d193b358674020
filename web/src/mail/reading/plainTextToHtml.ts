// Plain-text bodies shown as HTML: escaped, with web and mail addresses linked.
// A URL ends at a blank, "<" or ">", so "<http://x>" links "http://x": ">"
// never belongs to a URL unencoded.
const LINK_OR_ADDRESS =
  /(https?:\/\/(?:(?!&lt;|&gt;)[^\s<])+)|([A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,})/g;

export function plainTextToHtml(text: string): string {
  const escaped = text.replaceAll("&", "&amp;").replaceAll("<", "&lt;").replaceAll(">", "&gt;");
  // One pass, so that an address inside a linked URL is not linked again.
  const linked = escaped.replace(LINK_OR_ADDRESS, (_m, url?: string, address?: string) =>
    url
      ? `<a href="${url.replaceAll('"', "&quot;")}" target="_blank" rel="noopener noreferrer">${url}</a>`
      : `<a href="mailto:${address}">${address}</a>`,
  );
  return linked.replace(/\r\n|\r|\n/g, "<br>");
}
