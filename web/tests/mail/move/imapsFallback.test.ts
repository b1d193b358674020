import { describe, expect, it, vi } from "vitest";
import { DAY, useImapsRoad, VERDICT_KEY } from "./imapsRoad";

const { shell, moveToServer, filed } = useImapsRoad();

describe("the server's IMAPS road", () => {
  it("probes again after 7 days, and after a connect failure takes the ZENRO road for the page's life", async () => {
    const now = new Date("2026-12-16T12:00:00Z").getTime();
    vi.useFakeTimers({ toFake: ["Date"], now });
    localStorage.setItem(
      VERDICT_KEY,
      JSON.stringify({ "127.0.0.1": { verdict: "bad", ts: now - 8 * DAY } }),
    );
    shell().answer("imap_probe_imaps", () => true);
    shell().fail("imap_append_ephemeral", "NO [TRYCREATE] Mailbox does not exist");
    // Another refusal is the message's own failure: no fallback.
    const refused = await moveToServer();
    expect(refused.result.errors.map((e) => e.message)).toEqual([
      "NO [TRYCREATE] Mailbox does not exist",
    ]);
    expect(refused.commands).toEqual([
      "imap_probe_imaps",
      "imap_get_attachment",
      "imap_append_ephemeral",
    ]);
    expect(shell().calls.find((c) => c.command === "imap_append_ephemeral")!.args).toMatchObject({
      host: "127.0.0.1",
      port: 993,
      username: "ann",
      password: "ann-pass",
      mailbox: "Work",
    });
    expect(JSON.parse(localStorage.getItem(VERDICT_KEY)!)).toEqual({
      "127.0.0.1": { verdict: "ok", ts: now },
    });

    shell().fail("imap_append_ephemeral", "IMAP connect: Connection refused");
    const fallen = await moveToServer();
    expect(fallen.result).toMatchObject({ succeeded: 1, failed: 0 });
    expect(fallen.commands).toEqual([
      "imap_get_attachment",
      "imap_append_ephemeral",
      "imap_get_message",
      "imap_delete_messages_batch",
    ]);

    const later = await moveToServer();
    expect(later.commands).toEqual([
      "imap_get_attachment",
      "imap_get_message",
      "imap_delete_messages_batch",
    ]);
    expect(filed()).toEqual(["Moved over", "Moved over"]);
  });
});
