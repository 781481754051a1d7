/* The stdio peer: the same 91 bytes as swap-demo, written the way most C
 * programs would write them, with both streams unbuffered so that each piece
 * is a write of its own and a failure shows at the call that caused it. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static void fail(const char *what)
{
    const int error_number = errno;
    fprintf(stderr, "stdio-peer: %s: %s\n", what, strerror(error_number));
    exit(EXIT_FAILURE);
}

static void put_text(const char *text)
{
    if (fputs(text, stdout) == EOF)
        fail("standard output");
}

static void put_newline(void)
{
    if (putchar('\n') == EOF)
        fail("standard output");
}

static void put_field(int value)
{
    if (printf("%11d", value) < 0)
        fail("standard output");
}

static void swap(int *x, int *y)
{
    const int temporary = *x;
    *x = *y;
    *y = temporary;
}

int main(void)
{
    if (setvbuf(stdout, NULL, _IONBF, 0) != 0 || setvbuf(stderr, NULL, _IONBF, 0) != 0)
        fail("setvbuf");

    int a = 42;
    int b = -7;

    put_text(" before swap:  a     b");
    put_newline();
    put_field(a);
    put_field(b);
    put_newline();

    swap(&a, &b);

    put_text(" after swap:  a     b");
    put_newline();
    put_field(a);
    put_field(b);
    put_newline();

    if (fclose(stdout) == EOF)
        fail("closing standard output");
    return EXIT_SUCCESS;
}
