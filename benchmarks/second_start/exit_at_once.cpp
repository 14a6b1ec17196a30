// The floor for a second start: the launcher's shared libraries are loaded
// and initialised, then the program ends.
int main()
{
    return 0;
}
