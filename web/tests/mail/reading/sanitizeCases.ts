// Cases for the mail sanitiser, run in jsdom, in Chromium and in WebKitGTK. `expected` is
// compared with the result as a parsed tree, so attribute order and quoting
// do not matter.
export interface SanitizeCase {
  name: string;
  html: string;
  blockRemoteImages?: boolean;
  expected: string;
}

export const sanitizeCases: SanitizeCase[] = [
  {
    name: "font colour keyword",
    html: '<font color="red">x</font>',
    expected: '<font style="color: #FF0000 !important">x</font>',
  },
  {
    name: "font colour as bare hex digits",
    html: '<font color="00ff00">x</font><font color="abc">y</font><font color="rgb(1,2,3)">z</font>',
    expected:
      '<font style="color: #00ff00 !important">x</font><font style="color: #abc !important">y</font>' +
      '<font style="color: rgb(1,2,3) !important">z</font>',
  },
  {
    name: "font colour kept out when the style has one",
    html: '<font color="red" style="color:blue">x</font>',
    expected: '<font style="color: #0000FF !important">x</font>',
  },
  {
    name: "style allow-list, expression and !important",
    html: '<p style="color: red; position: fixed; width: expression(alert(1))">x</p>',
    expected: '<p style="color: #FF0000 !important">x</p>',
  },
  {
    name: "style parts without a colon and javascript values",
    html: '<p style="junk; ; MARGIN : 2px; background: url(javascript:alert(1)); font-size:12px">x</p>',
    expected: '<p style="margin: 2px; font-size: 12px">x</p>',
  },
  {
    name: "cid image",
    html: '<img src="cid:part1.abc@example.test" alt="logo">',
    expected: '<img data-cid="part1.abc@example.test" alt="logo">',
  },
  {
    name: "remote images blocked, data images kept",
    html: '<img src="https://tracker.example/p.gif"><img src="data:image/png;base64,iVBORw0KGgo=">',
    blockRemoteImages: true,
    expected:
      '<img src="" data-blocked-src="https://tracker.example/p.gif"><img src="data:image/png;base64,iVBORw0KGgo=">',
  },
  {
    name: "remote images shown when not blocked",
    html: '<img src="http://example.test/a.png">',
    expected: '<img src="http://example.test/a.png">',
  },
  {
    name: "links open apart; allowed schemes and relative references kept",
    html:
      '<a href="attachment://x/1">a</a><a href="foo/bar">b</a><a href="#top">c</a>' +
      '<a href="mailto:ann@example.test">d</a><a href="HTTPS://example.test">e</a>',
    expected:
      '<a href="attachment://x/1" target="_blank" rel="noopener noreferrer">a</a>' +
      '<a href="foo/bar" target="_blank" rel="noopener noreferrer">b</a>' +
      '<a href="#top" target="_blank" rel="noopener noreferrer">c</a>' +
      '<a href="mailto:ann@example.test" target="_blank" rel="noopener noreferrer">d</a>' +
      '<a href="HTTPS://example.test" target="_blank" rel="noopener noreferrer">e</a>',
  },
  {
    name: "script-bearing schemes dropped however written",
    html:
      '<a href="javascript:alert(1)">a</a><a href="JaVaScRiPt:alert(1)">b</a>' +
      '<a href=" &#x20;javascript:alert(1)">c</a><a href="jav&#x09;ascript:alert(1)">d</a>' +
      '<a href="&#106;avascript:alert(1)">e</a><a href="vbscript:msgbox(1)">f</a>' +
      '<a href="data:text/html,<script>alert(1)</script>">g</a><a href="\u0001javascript:alert(1)">h</a>',
    expected: ["a", "b", "c", "d", "e", "f", "g", "h"]
      .map((t) => `<a target="_blank" rel="noopener noreferrer">${t}</a>`)
      .join(""),
  },
  {
    name: "mso-highlight becomes a background",
    html: '<span style="mso-highlight: yellow">x</span><span style="mso-highlight:yellow;background:#123">y</span>',
    expected:
      '<span style="background-color: #FFFF00 !important">x</span>' +
      '<span style="background: #123 !important">y</span>',
  },
  {
    name: "colour keywords in styles",
    html: '<p style="background: red;">a</p><p style="background-color: Navy">b</p><p style="COLOR: teal">c</p>',
    expected:
      '<p style="background-color: #FF0000 !important">a</p>' +
      '<p style="background-color: #000080 !important">b</p>' +
      '<p style="color: #008080 !important">c</p>',
  },
  {
    name: "double-quoted font families repaired",
    html:
      '<p style="font-family:"Segoe UI", "Arial",sans-serif;color:red">a</p>' +
      '<p style="font-family:&quot;Calibri&quot;,&quot;Times New Roman&quot;">b</p>',
    expected:
      "<p style=\"font-family: 'Segoe UI','Arial',sans-serif; color: #FF0000 !important\">a</p>" +
      "<p style=\"font-family: 'Calibri','Times New Roman'\">b</p>",
  },
  {
    name: "named properties prefixed, data attributes and Office paragraphs kept",
    html: '<p id="main" name="x" data-track="1">a<o:p></o:p></p>',
    expected: '<p id="user-content-main" name="user-content-x" data-track="1">a<o:p></o:p></p>',
  },
  {
    name: "unknown elements unwrapped, unknown attributes dropped",
    html: '<blink onclick="x()" foo="bar">hi</blink><div align="center" onmouseover="x()">c</div>',
    expected: 'hi<div align="center">c</div>',
  },
];

// Input that must leave nothing that runs code or navigates.
export const hostileInputs: string[] = [
  "<script>alert(1)</script>",
  '<img src=x onerror="alert(1)">',
  "<svg><script>alert(1)</script></svg>",
  '<svg><a xlink:href="javascript:alert(1)"><text>x</text></a></svg>',
  "<svg><animate onbegin=alert(1) attributeName=x dur=1s>",
  '<math><mi xlink:href="javascript:alert(1)">x</mi></math>',
  "<math><mtext><table><mglyph><style><img src=x onerror=alert(1)>",
  '<svg></p><style><a id="</style><img src=1 onerror=alert(1)>">',
  '<base href="javascript:alert(1)//"><a href="x">x</a>',
  '<meta http-equiv="refresh" content="0;url=javascript:alert(1)">',
  '<form action="javascript:alert(1)"><button>go</button></form>',
  '<iframe src="javascript:alert(1)"></iframe><iframe srcdoc="<script>alert(1)</script>"></iframe>',
  '<object data="javascript:alert(1)"></object><embed src="javascript:alert(1)">',
  "<template><script>alert(1)</script></template>",
  '<noscript><p title="</noscript><img src=x onerror=alert(1)>"></noscript>',
  '<a href="javascript&colon;alert(1)">x</a>',
  '<div style="background:url(javascript:alert(1))">x</div>',
  '<p style="width: expression(alert(1))">x</p>',
  '<img src="x" style="x:expression(alert(1))">',
  '<a href="&#0000106&#0000097&#0000118&#0000097&#0000115&#0000099&#0000114&#0000105&#0000112&#0000116&#0000058alert(1)">x</a>',
  '<details open ontoggle="alert(1)">x</details>',
  '<video><source onerror="alert(1)"></video>',
  '<link rel="stylesheet" href="javascript:alert(1)">',
];

const RUNNING_ELEMENTS = new Set([
  "script",
  "iframe",
  "object",
  "embed",
  "base",
  "meta",
  "form",
  "link",
  "svg",
  "math",
  "template",
  "noscript",
  "frame",
  "frameset",
  "video",
  "audio",
  "source",
  "button",
  "input",
]);

/** What in a sanitised result could run or navigate; empty when nothing. */
export function findRunnable(html: string, doc: Document): string[] {
  const found: string[] = [];
  const holder = doc.createElement("div");
  holder.innerHTML = html;
  for (const element of holder.querySelectorAll("*")) {
    const tag = element.localName.toLowerCase();
    if (RUNNING_ELEMENTS.has(tag)) found.push(`<${tag}>`);
    for (const attr of element.attributes) {
      const name = attr.name.toLowerCase();
      // Browsers skip blanks and control characters inside a scheme.
      const value = [...attr.value]
        .filter((c) => c.charCodeAt(0) > 0x20)
        .join("")
        .toLowerCase();
      if (name.startsWith("on")) found.push(`${tag}[${name}]`);
      if (
        name === "style"
          ? /javascript:|expression/.test(value)
          : /^(?:javascript|vbscript|data:text)/.test(value)
      ) {
        found.push(`${tag}[${name}=${attr.value}]`);
      }
    }
  }
  return found;
}

/** Runs both tables with the page's own parser: what differs and what could run. */
export function runSanitizerTables(
  sanitize: (html: string, options: { blockRemoteImages?: boolean }) => string,
  doc: Document,
) {
  const mismatches = sanitizeCases.flatMap(({ name, html, blockRemoteImages, expected }) => {
    const result = sanitize(html, { blockRemoteImages });
    return sameTree(result, expected, doc) ? [] : [{ name, result, expected }];
  });
  const runnable = hostileInputs.flatMap((html) => {
    const found = findRunnable(sanitize(html, {}), doc);
    return found.length ? [{ html, found }] : [];
  });
  return { cases: sanitizeCases.length, mismatches, runnable };
}

/** Whether two HTML fragments parse to the same tree. */
export function sameTree(actual: string, expected: string, doc: Document): boolean {
  const a = doc.createElement("div");
  const b = doc.createElement("div");
  a.innerHTML = actual;
  b.innerHTML = expected;
  return a.isEqualNode(b);
}
