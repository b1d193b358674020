// @vitest-environment node
// Reading a message in headless Chromium with the program's native commands
// (testing/native-harness): a message served from the offline store, and a
// 5 MB folderRead reply of 200 parts read and parsed.
import { expect, it } from "vitest";
import { launchChromium, startPageServer } from "../../web/e2e/pageServer";
import { startNativeHarness } from "../../testing/native-harness/harness.mjs";
import { startZenroServer } from "../../testing/zenro-server/server.mjs";

const PARTS = 200;
const PART_BYTES = 25 * 1024;
const ROUNDS = 5;
const STORE_READS = 50;
const median = (values: number[]) => [...values].sort((a, b) => a - b)[values.length >> 1];

/** A message of 200 plain text parts, 5 MB in all. */
function bigMessage(): string {
  const lines = [
    "From: Bench <bench@example.test>",
    "To: ann@example.test",
    "Subject: 200 parts",
    "MIME-Version: 1.0",
    'Content-Type: multipart/mixed; boundary="big"',
    "",
  ];
  const line = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod\n";
  for (let p = 0; p < PARTS; p++) {
    const name = p % 2 ? `; name="part${p}.txt"` : "";
    lines.push("--big", `Content-Type: text/plain; charset=utf-8${name}`);
    if (p % 2) lines.push(`Content-Disposition: attachment; filename="part${p}.txt"`);
    lines.push("", line.repeat(Math.ceil(PART_BYTES / line.length)));
  }
  lines.push("--big--", "");
  return lines.join("\n");
}

it("reports reading from the store and a 5 MB folderRead", async () => {
  const harness = await startNativeHarness();
  const zenro = await startZenroServer();
  const raw = bigMessage();
  zenro.mail.load("ann", {
    folders: [
      {
        path: "INBOX",
        messages: [{ eml: "newsletter.eml" }, ...Array.from({ length: ROUNDS }, () => ({ raw }))],
      },
    ],
  });
  const { vite, origin } = await startPageServer();
  const browser = await launchChromium();
  try {
    const context = await browser.newContext();
    await harness.installInto(context);
    const page = await context.newPage();
    page.on("console", () => {});
    await page.goto(`${origin}/e2e/reading/index.html`);
    await page.waitForFunction(() => window.norvaReading !== undefined);
    zenro.switches.failRawUrls = ["handle-P.txt", "P.txt", "B"];
    const result = await page.evaluate(
      async ({ url, rounds, storeReads }) => {
        const { native, signIn, getEmail, getZENROClient, openFolder, parseFullEmail } =
          window.norvaReading;
        console.log = () => {};
        await native.invoke("offline_set_current_user", { username: "bench" });
        await signIn(url, "ann", "ann-pass");
        const read: number[] = [];
        const parse: number[] = [];
        const request: number[] = [];
        let parts = 0;
        for (let r = 0; r < rounds; r++) {
          const uid = String(r + 2);
          let t = performance.now();
          const email = await getEmail("INBOX", uid);
          read.push(performance.now() - t);
          parts = email.attachments.length;
          const handle = await openFolder("INBOX");
          t = performance.now();
          const { data } = await getZENROClient().request("folderRead", {
            folder: handle,
            UID: uid,
            totalSizeLimit: "10000000",
          });
          request.push(performance.now() - t);
          t = performance.now();
          parseFullEmail(data, "INBOX", uid);
          parse.push(performance.now() - t);
        }
        await getEmail("INBOX", "1");
        await new Promise((resolve) => setTimeout(resolve, 500));
        const stored: number[] = [];
        for (let r = 0; r < storeReads; r++) {
          const t = performance.now();
          await getEmail("INBOX", "1");
          stored.push(performance.now() - t);
        }
        return { read, request, parse, parts, stored };
      },
      { url: zenro.url, rounds: ROUNDS, storeReads: STORE_READS },
    );
    const line = (name: string, values: number[]) =>
      process.stdout.write(
        `reading, chromium: ${name}: median ${median(values).toFixed(1)} ms ` +
          `(min ${Math.min(...values).toFixed(1)}, max ${Math.max(...values).toFixed(1)})\n`,
      );
    line("getEmail from the offline store", result.stored);
    line(`getEmail through folderRead, ${PARTS} parts, 5 MB`, result.read);
    line("folderRead request alone (server, transport, XML)", result.request);
    line("parseFullEmail of that reply", result.parse);
    expect(result.parts).toBe(PARTS / 2);
    expect(zenro.requests.filter((r) => r.path.endsWith("/sync")).length).toBeGreaterThan(0);
  } finally {
    await browser.close();
    await vite.close();
    await zenro.close();
    await harness.stop();
  }
}, 300000);
