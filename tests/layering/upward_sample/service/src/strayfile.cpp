// A source outside every room: the layering check must report it.
int StrayFile() { return 0; }
