// The composer window on the page's main thread: typing into a forward whose
// quoted original is 1 MB and whose fields hold 200 recipients. Each
// keystroke is one editor transaction with everything the window does on a
// change (the body reported, the draft compared with its last save).
import { createPinia } from "pinia";
import { createApp, h, nextTick } from "vue";
import { loadAllTranslations } from "../../../web/src/app/i18n";
import EmailComposer from "../../../web/src/mail/compose/EmailComposer.vue";
import type { createComposerEditor } from "../../../web/src/mail/compose/editor/composerExtensions";
import { timeRounds } from "../pageTiming";

type Editor = ReturnType<typeof createComposerEditor>;

// A long original: paragraphs with some formatting, to the size.
function original(bytes: number): string {
  const para =
    "<p>Thanks for the notes from <strong>Tuesday</strong>; the schedule for the " +
    '<em>spring release</em> looks right to me, and <a href="https://example.test/plan">the plan</a> ' +
    "covers what we discussed.</p>";
  return para.repeat(Math.ceil(bytes / para.length));
}

const recipients = Array.from({ length: 200 }, (_, i) => `Person ${i} <person${i}@example.test>`);

console.log = () => {};
console.warn = () => {};
console.error = () => {};
loadAllTranslations();
window.addEventListener("load", () => setTimeout(() => void run()));

async function run(): Promise<void> {
  createApp({
    render: () =>
      h(EmailComposer, {
        title: "viewer.forward",
        to: recipients.slice(0, 100),
        cc: recipients.slice(100),
        subject: "Fwd: figures",
        body: original(1 << 20),
      }),
  })
    .use(createPinia())
    .mount("#app");
  let dom: (HTMLElement & { editor?: Editor }) | null = null;
  while (!dom?.editor) {
    await nextTick();
    await new Promise((resolve) => setTimeout(resolve, 10));
    dom = document.querySelector(".ProseMirror");
  }
  const editor = dom.editor;
  editor.commands.focus("end");

  const KEYSTROKES = 20;
  window.__benchResult = {
    "type into a composer with a 1 MB quote and 200 recipients, ms per keystroke": timeRounds(
      () => {
        for (let i = 0; i < KEYSTROKES; i++) {
          editor.view.dispatch(editor.state.tr.insertText("a"));
        }
      },
    ).map((ms) => ms / KEYSTROKES),
  };
}
