// Timing spans: how long labelled work blocked the page, and which spans
// overlapped a moment of trouble.

export interface DiagSpan {
  label: string;
  start: number;
  end?: number;
}

const RING_SIZE = 400;
const SLOW_SPAN_MS = 60;
const MAX_REPORTED = 6;

const closed: DiagSpan[] = [];
const open: DiagSpan[] = [];
let lastOpEnd = 0;

export function now(): number {
  return typeof performance !== "undefined" && typeof performance.now === "function"
    ? performance.now()
    : Date.now();
}

function slowWarningsOn(): boolean {
  try {
    return localStorage.getItem("norva-diag") !== "0";
  } catch {
    return true;
  }
}

export function diagBegin(label: string): DiagSpan {
  const span: DiagSpan = { label, start: now() };
  open.push(span);
  return span;
}

export function diagEnd(span: DiagSpan | null | undefined): void {
  if (!span) return;
  span.end = now();
  closed.push(span);
  if (closed.length > RING_SIZE) closed.shift();
  const index = open.indexOf(span);
  if (index >= 0) open.splice(index, 1);
  const duration = span.end - span.start;
  if (duration >= SLOW_SPAN_MS && slowWarningsOn()) {
    console.warn(`[DIAG] span ${span.label} blocked ${Math.round(duration)}ms`);
  }
}

export function diagMark(label: string): void {
  const t = now();
  closed.push({ label, start: t, end: t });
  if (closed.length > RING_SIZE) closed.shift();
}

function duration(span: DiagSpan): number {
  return (span.end ?? span.start) - span.start;
}

export function diagSpansOverlapping(from: number, to: number): string {
  const hits = closed
    .filter((s) => (s.end ?? s.start) >= from && s.start <= to)
    .sort((a, b) => duration(b) - duration(a))
    .slice(0, MAX_REPORTED)
    .map((s) => `${s.label}=${Math.round(duration(s))}ms`)
    .join(", ");
  const openPart = open.length > 0 ? ` open=[${open.map((s) => s.label).join(" > ")}]` : "";
  if (!hits) return openPart || "(no labelled spans)";
  return hits + openPart;
}

export function diagOpStart(): number {
  return lastOpEnd === 0 ? 0 : Math.round(now() - lastOpEnd);
}

export function diagOpEnd(): void {
  lastOpEnd = now();
}
