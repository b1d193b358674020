import { readdirSync, readFileSync } from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";

// The client core's modules import one way: the client on top, the modules
// it drives below it. Type-only imports count too, since they tie the
// modules together just the same.
const coreDir = path.resolve(__dirname, "../../src/core");
const IMPORT = /^\s*(?:import|export)\b[^;]*?\bfrom\s*["'](\.{1,2}\/[^"']+)["']/gm;

function coreImports(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  const files = readdirSync(coreDir, { recursive: true, encoding: "utf8" }).filter((f) =>
    f.endsWith(".ts"),
  );
  for (const file of files) {
    const from = path.join(coreDir, file);
    const text = readFileSync(from, "utf8");
    const targets = Array.from(text.matchAll(IMPORT), (m) => {
      const target = path.resolve(path.dirname(from), m[1]);
      return target.endsWith(".ts") ? target : target + ".ts";
    });
    graph.set(from, targets);
  }
  return graph;
}

/** The first import cycle found, as the list of modules around it; null when there is none. */
function findCycle(graph: Map<string, string[]>): string[] | null {
  const done = new Set<string>();
  const path: string[] = [];
  const visit = (node: string): string[] | null => {
    const at = path.indexOf(node);
    if (at >= 0) return [...path.slice(at), node];
    if (done.has(node)) return null;
    path.push(node);
    for (const next of graph.get(node) ?? []) {
      const cycle = visit(next);
      if (cycle) return cycle;
    }
    path.pop();
    done.add(node);
    return null;
  };
  for (const node of graph.keys()) {
    const cycle = visit(node);
    if (cycle) return cycle;
  }
  return null;
}

describe("client core imports", () => {
  it("form no cycle", () => {
    const graph = coreImports();
    expect(graph.size).toBeGreaterThan(10);
    const cycle = findCycle(graph)?.map((f) => path.relative(coreDir, f));
    expect(cycle ?? null).toBeNull();
  });

  it("finds a cycle where there is one", () => {
    const graph = new Map([
      ["a", ["b"]],
      ["b", ["c"]],
      ["c", ["a"]],
      ["d", ["a"]],
    ]);
    expect(findCycle(graph)).toEqual(["a", "b", "c", "a"]);
    expect(
      findCycle(
        new Map([
          ["a", ["b"]],
          ["b", []],
        ]),
      ),
    ).toBeNull();
  });
});
