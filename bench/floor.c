/* The floor: the ten write(2) calls that swap-demo makes, with the same
 * pieces, and nothing else. No stdio, no formatting, no close: whatever a run
 * of swap-demo costs beyond a run of this is the price of the program itself,
 * not of putting its output on the descriptor. */
#include <stdlib.h>
#include <unistd.h>

struct piece {
    const char *text;
    size_t size;
};

#define PIECE(literal) { literal, sizeof literal - 1 }

static const struct piece pieces[] = {
    PIECE(" before swap:  a     b"),
    PIECE("\n"),
    PIECE("         42"),
    PIECE("         -7"),
    PIECE("\n"),
    PIECE(" after swap:  a     b"),
    PIECE("\n"),
    PIECE("         -7"),
    PIECE("         42"),
    PIECE("\n"),
};

int main(void)
{
    for (size_t i = 0; i < sizeof pieces / sizeof pieces[0]; ++i) {
        if (write(STDOUT_FILENO, pieces[i].text, pieces[i].size) != (ssize_t)pieces[i].size)
            return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
