// A page that signs in and locks two stored files, as an editor does while
// they are open; the test then leaves the page.
import { initZENROClient } from "../../src/core/client";
import { lockFileItem } from "../../src/files/storage";

async function run(server: string, paths: string[]) {
  await initZENROClient({ baseUrl: server }).login("ann", "ann-pass");
  const tokens = [];
  for (const path of paths) tokens.push((await lockFileItem(path)).token);
  document.getElementById("state")!.textContent = `holding ${tokens.length} locks`;
  return tokens;
}

declare global {
  interface Window {
    lockRun: (server: string, paths: string[]) => ReturnType<typeof run>;
  }
}
window.lockRun = run;
