// Stand-in for the file storage API until it lands: leaving another user's
// shared files, as that module will send it.
import { getZENROClient } from "../../core/client";

/** "~" and "/" paths as given, others under the root. */
const storagePath = (path: string) =>
  path.startsWith("~") || path.startsWith("/") ? path : "/" + path;

export async function unsubscribeFiles(path: string): Promise<void> {
  await getZENROClient().request("fileSubUpdate", {
    fileName: storagePath(path),
    subscription: "no",
  });
}
