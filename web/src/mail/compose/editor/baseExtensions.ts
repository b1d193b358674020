// The editor extensions the composer and the signature editor share.
import type { AnyExtension } from "@tiptap/core";
import Highlight from "@tiptap/extension-highlight";
import Subscript from "@tiptap/extension-subscript";
import Superscript from "@tiptap/extension-superscript";
import TextAlign from "@tiptap/extension-text-align";
import { Color, FontFamily, FontSize, TextStyle } from "@tiptap/extension-text-style";
import Typography from "@tiptap/extension-typography";
import Underline from "@tiptap/extension-underline";
import { Placeholder } from "@tiptap/extensions";
import StarterKit from "@tiptap/starter-kit";
import { InlineImage } from "./extensions/inlineImage";
import { StyledParagraph } from "./extensions/styledParagraph";

export function createBaseExtensions({ placeholder }: { placeholder: string }): AnyExtension[] {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3, 4] },
      paragraph: false,
      link: false,
      underline: false,
    }),
    StyledParagraph,
    InlineImage,
    Placeholder.configure({ placeholder }),
    TextAlign.configure({
      types: ["heading", "paragraph"],
      alignments: ["left", "center", "right", "justify"],
    }),
    Underline,
    TextStyle,
    Color,
    FontFamily,
    FontSize,
    Highlight.configure({ multicolor: true }),
    Typography,
    Subscript,
    Superscript,
  ];
}
