// Do-nothing bodies of the calls into game modules not built yet live in this folder, one file
// per module that will replace them. The module's own work deletes its file.
