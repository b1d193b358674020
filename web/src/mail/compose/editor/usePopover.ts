// One open pop-over at a time per picker, closed by a click elsewhere or Escape.
import { onBeforeUnmount, ref, type Ref } from "vue";

export function usePopover(root: Ref<HTMLElement | null>) {
  const open = ref(false);
  const onPointer = (event: PointerEvent) => {
    if (root.value && !root.value.contains(event.target as Node)) close();
  };
  const onKey = (event: KeyboardEvent) => {
    if (event.key === "Escape") close();
  };
  function close(): void {
    open.value = false;
    document.removeEventListener("pointerdown", onPointer, true);
    document.removeEventListener("keydown", onKey, true);
  }
  function toggle(): void {
    if (open.value) return close();
    open.value = true;
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("keydown", onKey, true);
  }
  onBeforeUnmount(close);
  return { open, toggle, close };
}
