// The composer's editor with its toolbars on a bare page, and the image
// editor on its own, with hooks for the browser test.
import "../../src/style.css";
import { createApp, defineComponent, h, ref, shallowRef } from "vue";
import { EditorContent, type Editor } from "@tiptap/vue-3";
import { loadAllTranslations } from "../../src/app/i18n";
import EditorToolbar from "../../src/mail/compose/editor/EditorToolbar.vue";
import ImageEditor from "../../src/mail/compose/editor/ImageEditor.vue";
import { createComposerEditor } from "../../src/mail/compose/editor/composerExtensions";

loadAllTranslations();

type ImageEditorProps = { src: string; initialWidth?: number; initialHeight?: number };
type Saved = { src: string; width: number; height: number } | "cancel";

const editor = shallowRef<Editor>(createComposerEditor({}));
const plainText = ref(false);
const toggles = ref(0);
const imageEditor = ref<ImageEditorProps | null>(null);
const imageResults: Saved[] = [];

const Root = defineComponent(() => () => [
  h("div", { id: "composer", class: "m-4 w-[880px] rounded border border-slate-300 bg-white" }, [
    h(EditorToolbar, {
      editor: editor.value,
      plainText: plainText.value,
      "onToggle-plain-text": () => {
        toggles.value += 1;
        plainText.value = !plainText.value;
      },
    }),
    h(EditorContent, { editor: editor.value, class: "h-[300px] overflow-auto" }),
  ]),
  imageEditor.value
    ? h(ImageEditor, {
        ...imageEditor.value,
        onSave: (result: Saved) => {
          imageResults.push(result);
          imageEditor.value = null;
        },
        onCancel: () => {
          imageResults.push("cancel");
          imageEditor.value = null;
        },
      })
    : null,
]);

const page = {
  /** What handlers of outside HTML would have recorded had they run. */
  fired: [] as string[],
  editor: () => editor.value,
  html: () => editor.value.getHTML(),
  /** A fresh editor over the HTML, as a reopened draft gets. */
  open(html: string): void {
    editor.value.destroy();
    editor.value = createComposerEditor({ content: html });
  },
  toggles: () => toggles.value,
  editImage(props: ImageEditorProps): void {
    imageEditor.value = props;
  },
  imageResults,
};

declare global {
  interface Window {
    editorPage: typeof page;
  }
}
window.editorPage = page;
createApp(Root).mount("#app");
document.body.dataset.ready = "1";
