# No cycle, but a links b, which the order puts after it.
set(QVX_DIR_a [==[/nonexistent/a]==])
set(QVX_LINKS_a [==[b]==])
set(QVX_DIR_b [==[/nonexistent/b]==])
set(QVX_LINKS_b [==[]==])
set(QVX_LIBRARIES [==[a;b]==])
set(QVX_ROOTS [==[]==])
