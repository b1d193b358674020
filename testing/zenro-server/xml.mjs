// A small XML reader for the request documents the client sends: elements,
// attributes, text and the five predefined entities plus numeric references.

/** @typedef {{ tag: string, attrs: Record<string, string>, children: XmlElement[], text: string }} XmlElement */

/** @type {Record<string, string>} */
const ENTITIES = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };

/** @param {string} text */
export function decodeEntities(text) {
  return text.replace(
    /&(#x[0-9a-fA-F]+|#\d+|\w+);/g,
    (/** @type {string} */ whole, /** @type {string} */ name) => {
      if (name[0] === "#") {
        const code = name[1] === "x" ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10);
        return String.fromCodePoint(code);
      }
      return ENTITIES[name] ?? whole;
    },
  );
}

/** @param {string | number} text */
export function escapeXml(text) {
  return String(text)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&apos;");
}

/**
 * Parses a document; answers its root element.
 * @param {string} source
 * @returns {XmlElement}
 */
export function parseXml(source) {
  let pos = 0;
  /** @type {(what: string) => never} */
  const fail = (what) => {
    throw new Error(`XML: ${what} at offset ${pos}`);
  };
  const skipMisc = () => {
    for (;;) {
      while (/\s/.test(source[pos] ?? "")) pos++;
      if (source.startsWith("<?", pos))
        pos = source.indexOf("?>", pos) + 2 || fail("unterminated declaration");
      else if (source.startsWith("<!--", pos))
        pos = source.indexOf("-->", pos) + 3 || fail("unterminated comment");
      else return;
    }
  };
  const readName = () => {
    const match = /^[A-Za-z_][\w.:-]*/.exec(source.slice(pos, pos + 200));
    if (!match) fail("name expected");
    pos += match[0].length;
    return match[0];
  };
  /** @returns {XmlElement} */
  const readElement = () => {
    if (source[pos] !== "<") fail("element expected");
    pos++;
    /** @type {XmlElement} */
    const el = { tag: readName(), attrs: {}, children: [], text: "" };
    for (;;) {
      while (/\s/.test(source[pos] ?? "")) pos++;
      if (source.startsWith("/>", pos)) {
        pos += 2;
        return el;
      }
      if (source[pos] === ">") {
        pos++;
        break;
      }
      const name = readName();
      while (/\s/.test(source[pos] ?? "")) pos++;
      if (source[pos] !== "=") fail("= expected");
      pos++;
      while (/\s/.test(source[pos] ?? "")) pos++;
      const quote = source[pos];
      if (quote !== '"' && quote !== "'") fail("quote expected");
      const end = source.indexOf(quote, pos + 1);
      if (end < 0) fail("unterminated attribute");
      el.attrs[name] = decodeEntities(source.slice(pos + 1, end));
      pos = end + 1;
    }
    for (;;) {
      if (pos >= source.length) fail(`unclosed <${el.tag}>`);
      if (source.startsWith("</", pos)) {
        pos += 2;
        const name = readName();
        if (name !== el.tag) fail(`</${name}> closes <${el.tag}>`);
        while (/\s/.test(source[pos] ?? "")) pos++;
        if (source[pos] !== ">") fail("> expected");
        pos++;
        return el;
      }
      if (source.startsWith("<!--", pos)) {
        pos = source.indexOf("-->", pos) + 3 || fail("unterminated comment");
      } else if (source.startsWith("<![CDATA[", pos)) {
        const end = source.indexOf("]]>", pos);
        if (end < 0) fail("unterminated CDATA");
        el.text += source.slice(pos + 9, end);
        pos = end + 3;
      } else if (source[pos] === "<") {
        el.children.push(readElement());
      } else {
        const end = source.indexOf("<", pos);
        el.text += decodeEntities(source.slice(pos, end < 0 ? source.length : end));
        pos = end < 0 ? source.length : end;
      }
    }
  };
  skipMisc();
  const root = readElement();
  skipMisc();
  if (pos !== source.length) fail("trailing content");
  return root;
}

/**
 * Writes one element with attributes in the given order; absent values are left out.
 * @param {string} tag
 * @param {Record<string, string | number | null | undefined>} [attrs]
 * @param {string} [content]
 */
export function element(tag, attrs = {}, content = "") {
  let out = "<" + tag;
  for (const [name, value] of Object.entries(attrs)) {
    if (value !== undefined && value !== null) out += ` ${name}="${escapeXml(value)}"`;
  }
  return content ? `${out}>${content}</${tag}>` : out + "/>";
}
