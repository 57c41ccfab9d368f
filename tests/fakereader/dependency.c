/* A library that the dependent test reader needs and that is never copied
 * beside it. */
int fakereader_dependency(void)
{
    return 1;
}
