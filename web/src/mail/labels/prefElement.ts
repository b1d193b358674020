// Finds one preference element in a `prefsRead` reply, whichever shape the
// server answers in: the element itself, inside a `prefs` element, or only
// its `subKey` children.
import type { ZENROElement } from "../../core/xml";

export function findPrefElement(data: ZENROElement[], name: string): ZENROElement | null {
  const direct = data.find((e) => e._tagName === name);
  if (direct) return direct;
  for (const e of data) {
    if (e._tagName !== "prefs") continue;
    const inner = e._children?.find((c) => c._tagName === name);
    if (inner) return inner;
  }
  if (data.length > 0 && data.every((e) => e._tagName === "subKey")) {
    return { _tagName: name, _children: data };
  }
  return null;
}
