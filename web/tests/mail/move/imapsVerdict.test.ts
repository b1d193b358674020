import { describe, expect, it } from "vitest";
import { DAY, useImapsRoad, VERDICT_KEY } from "./imapsRoad";

const { moveToServer, filed } = useImapsRoad();

describe("a stored IMAPS verdict", () => {
  it("younger than 7 days and bad skips the probe and the IMAPS append", async () => {
    localStorage.setItem(
      VERDICT_KEY,
      JSON.stringify({ "127.0.0.1": { verdict: "bad", ts: Date.now() - 6 * DAY } }),
    );
    const { result, commands } = await moveToServer();
    expect(result).toMatchObject({ succeeded: 1, failed: 0 });
    expect(commands).toEqual([
      "imap_get_attachment",
      "imap_get_message",
      "imap_delete_messages_batch",
    ]);
    expect(filed()).toEqual(["Moved over"]);
  });
});
