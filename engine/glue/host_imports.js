// The host seam as the linker sees it: the functions the glue's import object
// provides under "./norva_engine_bg.js". Declaring them here lets the link
// refuse every other undefined symbol; the bodies are never used. The linker
// runs it with its own globals.
/* global mergeInto, LibraryManager */
mergeInto(LibraryManager.library, {
  console_error: function () {},
  now: function () {},
  random: function () {},
  raise: function () {},
  init_reference_table: function () {},
});
