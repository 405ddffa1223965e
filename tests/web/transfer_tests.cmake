# Transfer, page fetch and update-check tests.
