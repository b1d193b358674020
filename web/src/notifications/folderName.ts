// Folder names as the user reads them: the last segment of the path, and
// IMAP names decoded from modified UTF-7.

/** Decodes modified UTF-7 ("&-" is "&"; "&…-" runs are base64 of UTF-16, "," for "/"); an undecodable run stays. */
export function decodeModifiedUtf7(text: string): string {
  return text.replace(/&([^-]*)-/g, (run, encoded: string) => {
    if (encoded === "") return "&";
    if (!/^[A-Za-z0-9+,]+$/.test(encoded)) return run;
    const b64 = encoded.replace(/,/g, "/");
    const padded = b64 + "=".repeat((4 - (b64.length % 4)) % 4);
    let bytes: string;
    try {
      bytes = atob(padded);
    } catch {
      return run;
    }
    if (bytes.length === 0 || bytes.length % 2 !== 0) return run;
    let out = "";
    for (let i = 0; i < bytes.length; i += 2)
      out += String.fromCharCode((bytes.charCodeAt(i) << 8) | bytes.charCodeAt(i + 1));
    return out;
  });
}

function lastSegment(path: string): string {
  const parts = path.split(/[/.]/);
  return parts[parts.length - 1] || path;
}

/** The given display name, else the path's last segment (decoded for IMAP). */
export function folderDisplayName(
  mailbox: string,
  mailboxName: string | undefined,
  imap: boolean,
): string {
  if (mailboxName) return mailboxName;
  const last = lastSegment(mailbox);
  return imap ? decodeModifiedUtf7(last) : last;
}
