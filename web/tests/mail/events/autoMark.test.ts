import { describe, expect, it, vi } from "vitest";
import {
  cancelAutoMarkAndSuppressNextTick,
  cancelPendingAutoMark,
  pendingAutoMarkTimers,
  recentUserUnreadKeys,
} from "../../../src/mail/events";

describe("auto-mark registry", () => {
  it("cancels a pending mark, and records the key when the user marked it unread", () => {
    vi.useFakeTimers();
    const marked = vi.fn();
    type Timer = Parameters<typeof pendingAutoMarkTimers.set>[1];
    const later = () => setTimeout(marked, 1000) as unknown as Timer;
    pendingAutoMarkTimers.set("INBOX:7", later());
    pendingAutoMarkTimers.set("INBOX:8", later());
    cancelAutoMarkAndSuppressNextTick("INBOX", "7");
    cancelPendingAutoMark("INBOX", "9");
    expect([...pendingAutoMarkTimers.keys()]).toEqual(["INBOX:8"]);
    expect([...recentUserUnreadKeys]).toEqual(["INBOX:7"]);
    cancelPendingAutoMark("INBOX", "8");
    vi.advanceTimersByTime(2000);
    vi.useRealTimers();
    expect(marked).not.toHaveBeenCalled();
    expect(pendingAutoMarkTimers.size).toBe(0);
    expect(recentUserUnreadKeys.has("INBOX:8")).toBe(false);
  });
});
