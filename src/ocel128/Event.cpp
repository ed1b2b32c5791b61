/*
 * Turns each ocel128 event into readable text, the record's name followed by its labelled fields,
 * through the describe helper shared with the CNN chips. The functions are independent of each
 * other and change nothing; the header's reflection table exposes them as __str__.
 */
#include "ocel128/Event.hpp"

#include "chip/cnn/EventDescription.hpp"

namespace ocel128::event {

using chip::cnn::describe;

std::string WriteRegisterValue::getDescription() const
{
    // The labels carry their own commas and spaces, so an added field needs its separator inside
    // its label.
    return describe("WriteRegisterValue event index ", index, ", data ", data);
}

std::string ReadRegisterValue::getDescription() const { return describe("ReadRegisterValue event index ", index); }

std::string KillSensorPixel::getDescription() const { return describe("KillSensorPixel event y ", y, ", x ", x); }

std::string ResetSensorPixel::getDescription() const { return describe("ResetSensorPixel event y ", y, ", x ", x); }

std::string WriteFilterValue::getDescription() const
{
    return describe("WriteFilterValue event counterData ", counterData, ", y ", y, ", x ", x);
}

std::string ReadFilterValue::getDescription() const { return describe("ReadFilterValue event y ", y, ", x ", x); }

std::string DvsEvent::getDescription() const
{
    return describe("DvsEvent event layer ", layer, ", p ", p, ", y ", y, ", x ", x, ", timestamp ", timestamp);
}

// Apart from the name, the text matches that of FilterValuePrevious, so the name alone tells the
// two answers apart.
std::string FilterValueCurrent::getDescription() const
{
    return describe("FilterValueCurrent event counterData ", counterData, ", y ", y, ", x ", x);
}

std::string FilterValuePrevious::getDescription() const
{
    return describe("FilterValuePrevious event counterData ", counterData, ", y ", y, ", x ", x);
}

std::string RegisterValue::getDescription() const
{
    return describe("RegisterValue event index ", index, ", data ", data);
}

} // namespace ocel128::event
