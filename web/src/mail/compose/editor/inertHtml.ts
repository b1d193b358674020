// Outside HTML (pasted, typed into the source view, or from a stored draft) is
// read into a document of its own that has no browsing context: its scripts
// never run and its images never load, so no handler inside it can fire.

export function parseInertHtml(html: string): Document {
  return new DOMParser().parseFromString(html, "text/html");
}
