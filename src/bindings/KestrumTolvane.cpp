// Board-link types. The reader/writer files no key: Python reaches it only as the
// child proxy a board's "get_reader_writer" hands out, whose class is made once, when
// the first board's proxy class is bound, from its tables in TolvaneReaderWriter.hpp.
#include "kestrum/python/BindingUnit.hpp"
#include "tolvane/TolvaneReaderWriter.hpp"

#ifdef OSTREL_TEST_FIXTURES
// The test build's link fixture board, held by kestrum-link-test-server.
#include "LinkFixtures.hpp"

KESTRUM_BIND_REMOTE_TYPE(fixtures::LinkBoard);
#endif
