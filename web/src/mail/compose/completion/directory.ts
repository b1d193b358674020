// Searching the domain directory.
import { formRequestBody, getZENROClient } from "../../../core/client";

export interface DirectoryEntry {
  dn: string;
  fields: Record<string, string>;
}

export interface DirectoryOptions {
  /** A text matched against name and address, or a complete filter beginning with "(". */
  filter?: string;
  baseDN?: string;
  scope?: string;
  limit?: number | string;
  cookie?: string;
  fields?: string[];
}

const DEFAULT_FIELDS = ["cn", "sn", "mail", "o", "ou", "telephoneNumber", "mobile", "title"];

/** The filter of a search text; brackets, stars and backslashes stay part of the text. */
export function directoryFilter(text: string | undefined): string | undefined {
  if (!text) return undefined;
  if (text.startsWith("(")) return text;
  const value = text.replace(/[()\\*]/g, (c) => "\\" + c);
  return `(|(cn=*${value}*)(mail=*${value}*))`;
}

export async function listDirectory(options: DirectoryOptions = {}): Promise<DirectoryEntry[]> {
  const fields = options.fields ?? DEFAULT_FIELDS;
  const { data } = await getZENROClient().request("listDirectory", {
    baseDN: options.baseDN ?? "$domain$",
    scope: options.scope ?? "sub",
    limit: String(options.limit ?? 50),
    cookie: options.cookie ?? "",
    filter: directoryFilter(options.filter),
    requestBody: formRequestBody({
      xmlList: fields.map((name) => ({ node: "field", body: { text: name } })),
    }),
  });
  return data
    .filter((el) => el._tagName === "directoryData")
    .map((el) => ({
      dn: typeof el.name === "string" ? el.name : "",
      fields: Object.fromEntries(
        (el._children ?? [])
          .filter((f) => f._tagName === "field" && typeof f.name === "string")
          .map((f) => [f.name as string, f._text ?? ""]),
      ),
    }));
}
