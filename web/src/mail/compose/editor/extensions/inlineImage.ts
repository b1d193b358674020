// Images sit inline in the text (as mail clients place them), may carry their
// bytes as data URLs, and are resized and cropped in place.
import Image from "@tiptap/extension-image";
import { VueNodeViewRenderer } from "@tiptap/vue-3";
import ResizableImage from "../ResizableImage.vue";

export const InlineImage = Image.extend({
  addNodeView() {
    return VueNodeViewRenderer(ResizableImage);
  },
}).configure({ inline: true, allowBase64: true });
