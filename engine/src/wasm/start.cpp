// Runs once from the module's start entry.
extern "C" __attribute__((import_module("./norva_engine_bg.js"), import_name("init_reference_table"))) void
norva_host_init_reference_table();

__attribute__((constructor)) static void set_up_host_references() { norva_host_init_reference_table(); }
