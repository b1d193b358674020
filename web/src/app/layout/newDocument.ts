// The create menu's document templates and the new document's path.

export interface DocumentTemplate {
  template: string;
  defaultName: string;
  extension: ".docx" | ".xlsx" | ".pptx";
  titleKey: string;
}

export const DOCUMENT_TEMPLATES: DocumentTemplate[] = [
  {
    template: "documenttemplate_text.docx",
    defaultName: "New Document",
    extension: ".docx",
    titleKey: "files.newDocument",
  },
  {
    template: "documenttemplate_spreadsheet.xlsx",
    defaultName: "New Spreadsheet",
    extension: ".xlsx",
    titleKey: "files.newSpreadsheet",
  },
  {
    template: "documenttemplate_presentation.pptx",
    defaultName: "New Presentation",
    extension: ".pptx",
    titleKey: "files.newPresentation",
  },
];

/** The file name for `name`: the extension appended unless it already ends with it; null for no name. */
export function documentFileName(name: string, extension: string): string | null {
  const trimmed = name.trim();
  if (!trimmed) return null;
  return trimmed.endsWith(extension) ? trimmed : trimmed + extension;
}
