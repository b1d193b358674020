// The composer's editor on the page's main thread: cleaning a large pasted
// office document, and typing into a large message (each keystroke is one
// editor transaction, drawn before the next).
import { cleanWordHtml } from "../../../web/src/mail/compose/editor/cleanWordHtml";
import { createComposerEditor } from "../../../web/src/mail/compose/editor/composerExtensions";
import { timeRounds } from "../pageTiming";

// An office document: styled paragraphs, bulleted lists in office markup,
// conditional comments and spans, repeated to the size.
function officeDocument(bytes: number): string {
  const block =
    "<p class=MsoNormal style='margin:0cm;margin-bottom:8.0pt;line-height:107%;font-size:11.0pt;" +
    'font-family:"Calibri",sans-serif;mso-fareast-font-family:Calibri\'><span lang=EN-GB ' +
    "style='mso-ansi-language:EN-GB'>Quarterly figures for the northern region rose again, with " +
    "<b><span style='mso-bidi-font-weight:normal'>twelve</span></b> new accounts.<o:p></o:p></span></p>" +
    "<p class=MsoListParagraphCxSpFirst style='margin-left:36.0pt;text-indent:-18.0pt;mso-list:l0 level1 lfo1'>" +
    "<![if !supportLists]><span style='font-family:Symbol'>·<span style='font:7.0pt \"Times New Roman\"'>" +
    "&nbsp;&nbsp;&nbsp; </span></span><![endif]>Revenue up four per cent<o:p></o:p></p>" +
    "<p class=MsoListParagraphCxSpLast style='margin-left:72.0pt;text-indent:-18.0pt;mso-list:l0 level2 lfo1'>" +
    "<![if !supportLists]><span>o<span>&nbsp; </span></span><![endif]>Mostly services<o:p></o:p></p>" +
    "<!--[if gte vml 1]><v:shape id=\"_x0000_s1026\" style='width:100pt'></v:shape><![endif]-->";
  const head =
    '<html xmlns:o="urn:schemas-microsoft-com:office:office"><head><style>p.MsoNormal{margin:0}</style></head>' +
    "<body lang=EN-GB><div class=WordSection1>";
  return head + block.repeat(Math.ceil(bytes / block.length)) + "</div></body></html>";
}

// A long reply: paragraphs with some formatting, a quoted earlier message.
function longMessage(bytes: number): string {
  const para =
    "<p>Thanks for the notes from <strong>Tuesday</strong>; the schedule for the " +
    '<em>spring release</em> looks right to me, and <a href="https://example.test/plan">the plan</a> ' +
    "covers what we discussed.</p>";
  const body = para.repeat(Math.ceil(bytes / 2 / para.length));
  return body + `<blockquote>${body}</blockquote>`;
}

console.log = () => {};
// The work starts once the page has loaded, so that loading it does not wait.
window.addEventListener("load", () => setTimeout(run));

function run(): void {
  const office = officeDocument(2 << 20);

  const editor = createComposerEditor({ content: longMessage(500 << 10), placeholder: "" });
  editor.mount(document.getElementById("editor")!);
  editor.commands.focus(10);

  const KEYSTROKES = 20;
  window.__benchResult = {
    "clean a 2 MB office document": timeRounds(() => cleanWordHtml(office)),
    "type into a 500 KB message, ms per transaction": timeRounds(() => {
      for (let i = 0; i < KEYSTROKES; i++) {
        editor.view.dispatch(editor.state.tr.insertText("a"));
      }
    }).map((ms) => ms / KEYSTROKES),
  };
}
