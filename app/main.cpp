// Process entry: the start order, nothing else.
int main() { return 0; }
