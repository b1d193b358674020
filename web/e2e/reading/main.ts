// Puts the message reader on the page for the browser test, with the
// program's native commands behind it (testing/native-harness). Warnings and
// errors are also appended to the console log file, as the desktop program's
// console tail does.
import { getZENROClient, initZENROClient } from "../../src/core/client";
import * as native from "../../src/core/native";
import { openFolder } from "../../src/mail/api/folders";
import { parseFullEmail } from "../../src/mail/api/fullEmail";
import { getEmail } from "../../src/mail/api/getEmail";

for (const level of ["warn", "error"] as const) {
  const original = console[level].bind(console);
  console[level] = (...args: unknown[]) => {
    original(...args);
    const text = args.map((a) => (a instanceof Error ? a.message : String(a))).join(" ");
    const line = `${new Date().toISOString()} [${level.toUpperCase()}] ${text}`;
    native.invoke("console_log_append", { line }).catch(() => undefined);
  };
}

async function signIn(baseUrl: string, user: string, password: string): Promise<void> {
  await initZENROClient({ baseUrl }).login(user, password);
}

const reading = { native, signIn, getEmail, getZENROClient, openFolder, parseFullEmail };

declare global {
  interface Window {
    norvaReading: typeof reading;
  }
}

window.norvaReading = reading;
