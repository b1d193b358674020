// The notification policy under a long run's mail volume: 100,000 new-mail
// events over 50 folders through the decision, the flash items and the
// roll-ups, with a bridge that records what it is sent. The heap afterwards
// shows that the duplicate memory and the roll-ups stay bounded (run with
// NODE_OPTIONS=--expose-gc for heap figures after a collection).
import { expect, it } from "vitest";

const EVENTS = 100_000;
const BUCKETS = 50;

it("reports events per second and the heap afterwards", async () => {
  const counts = new Map<string, number>();
  window.__norvaIpc = {
    invoke: (command: string) => {
      counts.set(command, (counts.get(command) ?? 0) + 1);
      return Promise.resolve(null);
    },
    dispatch() {},
    addListener: () => 0,
    removeListener() {},
  };
  const warn = console.warn;
  console.warn = () => {};
  const { notifyMail } = await import("../../web/src/notifications/policy");
  const gc = (globalThis as { gc?: () => void }).gc ?? (() => {});
  gc();
  const heapBefore = process.memoryUsage().heapUsed;
  const started = performance.now();
  for (let i = 0; i < EVENTS; i++) {
    await notifyMail({
      source: i % 2 ? { kind: "ovk" } : { kind: "imap", accountId: "work" },
      mailbox: `Folder ${i % BUCKETS}`,
      uid: String(i),
      subject: `Message ${i}`,
      fromName: "Bob",
      fromEmail: "bob@example.test",
    });
  }
  const elapsed = performance.now() - started;
  await new Promise((resolve) => setTimeout(resolve, 0));
  gc();
  const heapAfter = process.memoryUsage().heapUsed;
  console.warn = warn;
  console.info(
    `[bench] ${EVENTS} events over ${BUCKETS} folders: ${Math.round((EVENTS / elapsed) * 1000)} events/s, ` +
      `heap ${(heapBefore / 1048576).toFixed(1)} MB before, ${(heapAfter / 1048576).toFixed(1)} MB after; ` +
      `calls ${JSON.stringify(Object.fromEntries(counts))}`,
  );
  expect(counts.get("notify_center_push")).toBe(EVENTS);
}, 300000);
