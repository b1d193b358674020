// The status centre under a sync and a prefetch: 10,000 counter changes, each
// followed by the tick a page would give it, with a chip that renders the
// state, label, detail, colour and task counts. Reports µs per change and how
// often the chip rendered.
import { expect, it } from "vitest";
import { createApp, defineComponent, h, nextTick, reactive } from "vue";
import { createStatusCenter } from "../../web/src/app/layout/useStatusCenter";
import { loadAllTranslations } from "../../web/src/app/i18n";

const CHANGES = 10_000;

it("reports the status centre's cost per counter change", async () => {
  loadAllTranslations();
  const s = reactive({
    sync: "",
    prefetch: { pending: 0, inflight: 0 },
    outbox: { pending: 0, inflight: 0, failed: 0, conflict: 0 },
  });
  const center = createStatusCenter({
    syncStatus: () => s.sync,
    mailboxName: () => "INBOX",
    currentFolder: () => "INBOX",
    enrichBusy: () => false,
    prefetch: () => s.prefetch,
    outbox: () => s.outbox,
    connectionState: () => "online",
    lastReason: () => null,
    offlineMode: () => false,
    pause() {},
    resume() {},
  });
  let renders = 0;
  const Chip = defineComponent(() => () => {
    renders++;
    const count = center.tasks.value.reduce((sum, task) => sum + (task.count ?? 0), 0);
    return h("span", { title: center.detail.value, style: { color: center.color.value } }, [
      center.state.value,
      center.label.value,
      String(count),
    ]);
  });
  const root = document.createElement("div");
  createApp(Chip).mount(root);

  // A prefetch of 5,000 bodies, 4 at a time, while a sync of 20 folders runs.
  s.prefetch.pending = 5000;
  await nextTick();
  renders = 0;
  const start = performance.now();
  for (let i = 0; i < CHANGES; i++) {
    if (i % 500 === 0) s.sync = s.sync === "syncing" ? "" : "syncing";
    else if (i % 2 === 0) {
      s.prefetch.pending--;
      s.prefetch.inflight = Math.min(4, s.prefetch.inflight + 1);
    } else s.prefetch.inflight = Math.max(0, s.prefetch.inflight - 1);
    await nextTick();
  }
  const micros = ((performance.now() - start) * 1000) / CHANGES;
  process.stdout.write(
    `status centre: ${micros.toFixed(1)} µs per change, ${renders} chip renders for ${CHANGES} changes\n`,
  );
  expect(renders).toBeGreaterThan(0);
}, 60000);
