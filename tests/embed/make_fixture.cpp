// Writes 1000 bytes: byte i has the value (i * 7 + 3) mod 256, so every value 0..255 appears.
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f)
        return 1;
    for (int i = 0; i < 1000; ++i)
        std::fputc((i * 7 + 3) % 256, f);
    return std::fclose(f) == 0 ? 0 : 1;
}
