// A paragraph that keeps its inline style text as written: indentation, line
// spacing and pasted office styles live there.
import Paragraph from "@tiptap/extension-paragraph";

export const StyledParagraph = Paragraph.extend({
  addAttributes() {
    return {
      ...this.parent?.(),
      style: {
        default: null,
        parseHTML: (element) => element.getAttribute("style") || null,
        renderHTML: (attributes) => (attributes.style ? { style: attributes.style } : {}),
      },
    };
  },
});
