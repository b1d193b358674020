// A signed-in desktop page with the user's password stored, moving one IMAP
// message to the server folder Work: the native IMAP commands answered by a
// fake shell, the ZENRO road by the test server. The IMAPS host state lives
// while the page lives, so each file that changes it runs on a page of its own.
import { afterEach, beforeEach } from "vitest";
import { storeCredentials } from "../../../src/core/credentials";
import { dispatchMove } from "../../../src/mail/move";
import { useEngine } from "../../helpers/engineFiles";
import { installFakeShell } from "../../helpers/fakeShell";
import { signInMail } from "../../helpers/mailSession";
import { useZenroServer } from "../../helpers/zenroServer";

export const VERDICT_KEY = "norva.ovkImapsVerdict.v1";
export const DAY = 24 * 3600 * 1000;

const detail = {
  uid: "7",
  mailbox: "INBOX",
  subject: "Moved over",
  from: [{ name: "", email: "bob@example.test" }],
  to: [],
  cc: [],
  bcc: [],
  date: "Tue, 01 Dec 2026 10:00:00 +0100",
  flags: [],
  text_body: "Hello",
  html_body: "",
  attachments: [],
  headers: [],
};
const raw = "From: bob@example.test\r\nSubject: Moved over\r\n\r\nHello\r\n";

export function useImapsRoad() {
  const { server } = useZenroServer();
  useEngine();
  let shell: ReturnType<typeof installFakeShell>;
  beforeEach(async () => {
    server().mail.load("ann", { folders: ["INBOX", "Work"] });
    shell = installFakeShell();
    shell.answer("imap_get_attachment", () => ({
      data_base64: Buffer.from(raw).toString("base64"),
      size: raw.length,
    }));
    shell.answer("imap_get_message", () => detail);
    await signInMail(server());
    storeCredentials(server().url, "ann", "ann-pass");
  });
  afterEach(() => shell.uninstall());

  /** Moves the message; answers the result and the IMAP commands it used. */
  async function moveToServer() {
    shell.calls.length = 0;
    const { handle } = dispatchMove([{ uid: "7", folder: "__imap__/acc/INBOX" }], {
      kind: "ovk",
      folder: "Work",
    });
    const result = await handle!.result;
    const commands = shell.calls.map((c) => c.command).filter((c) => c.startsWith("imap_"));
    return { result, commands };
  }

  const filed = () =>
    server()
      .mail.account("ann")
      .folders.get("Work")!
      .messages.map((m) => m.headers.subject);

  return { server, shell: () => shell, moveToServer, filed };
}
