#include <cstdio>
int main() {
    std::puts("smashwick-server: not built yet");
    return 1;
}
