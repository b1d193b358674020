// A paragraph that keeps its inline style text as written: indentation, line
// spacing and pasted office styles live there. Its alignment belongs to the
// alignment attribute, so a text-align of its own is not written over it.
import Paragraph from "@tiptap/extension-paragraph";
import { restyle, textOf } from "../styleText";

export const StyledParagraph = Paragraph.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      style: {
        default: null,
        parseHTML: (element) => element.getAttribute("style") || null,
        renderHTML: (attributes) => {
          const style = restyle(textOf(attributes.style), ["text-align"]);
          return style ? { style } : {};
        },
      },
    };
  },
});
