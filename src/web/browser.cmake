# Browser wrapper (quorvex_ui) and document model (quorvex_core) go here.
