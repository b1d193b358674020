import { mkdtempSync, rmSync } from "node:fs";
import { mkdir, readdir, readFile, rename, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import path from "node:path";
import { installFakeShell } from "./fakeShell";

const isMissing = (err: unknown) => (err as NodeJS.ErrnoException).code === "ENOENT";

/**
 * A window-shell bridge whose cache-file commands work on a temporary
 * directory the way the native ones do (a missing file reads as "", a
 * missing directory lists empty, atomic writes go through a ".tmp" sibling).
 */
export function installFakeCacheFiles() {
  const dir = mkdtempSync(path.join(tmpdir(), "norva-cache-"));
  const shell = installFakeShell();
  const arg = (args: Record<string, unknown>, name: string) => String(args[name]);
  shell.answer("get_cache_file_path", (a) => path.join(dir, `${arg(a, "username")}_cache.json`));
  shell.answer("read_cache_file", async (a) => {
    try {
      return await readFile(arg(a, "filePath"), "utf8");
    } catch (err) {
      if (isMissing(err)) return "";
      throw err;
    }
  });
  const write = async (file: string, content: string) => {
    await mkdir(path.dirname(file), { recursive: true });
    await writeFile(file + ".tmp", content);
    await rename(file + ".tmp", file);
    return true;
  };
  shell.answer("write_cache_file_atomic", (a) => write(arg(a, "filePath"), arg(a, "content")));
  shell.answer("rename_cache_file", (a) =>
    rename(arg(a, "fromPath"), arg(a, "toPath")).then(() => true),
  );
  shell.answer("delete_cache_file", (a) =>
    rm(arg(a, "filePath"), { force: true }).then(() => true),
  );
  shell.answer("list_cache_dir", async (a) => {
    try {
      return await readdir(arg(a, "dirPath"));
    } catch (err) {
      if (isMissing(err)) return [];
      throw err;
    }
  });
  return {
    ...shell,
    dir,
    folderDir: (user: string) => path.join(dir, `${user}_folders`),
    /** The paths written with the atomic write, in order. */
    written: () =>
      shell.calls
        .filter((c) => c.command === "write_cache_file_atomic")
        .map((c) => String(c.args.filePath)),
    remove: () => {
      shell.uninstall();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}
