/*
 * Turns reads, writes and method calls on a remote object into messages addressed by store id,
 * object id and member index. A read or call makes a PendingAnswer, sends its callbacks along with
 * the message and returns it; fetch and call then block in its take. A write goes out as a Set
 * without callbacks, so its outcome is not reported here.
 */
#include "kestrum/remote/Member.hpp"

#include "kestrum/remote/MemberFunction.hpp"

namespace kestrum::remote {

void Member::checkType(const traits::TypeInfo& given) const
{
    if (given == typeInfo_) return;
    std::ostringstream text;
    text << "Type mismatch in setting member. Member = " << (*this)() << ", provided =  " << given()
         << " was provided.";
    throw std::runtime_error(text.str());
}

std::stringstream Member::fetch(const traits::TypeInfo& given, std::uint64_t epoch) const
{
    return request(given, epoch).take();
}

PendingAnswer Member::request(const traits::TypeInfo& given, std::uint64_t epoch) const
{
    // Checked first, so a mismatch throws before anything is sent.
    checkType(given);
    // The deadline is fixed here, so time spent in send counts against it.
    PendingAnswer answer(deadlines().memberRead);
    send(makeGet(getReference(), index_), answer.handler(), epoch);
    return answer;
}

void Member::store(Buffer value, std::uint64_t epoch) const
{
    messages::Set set;
    set.header = messages::Header{0, getReference().storeId, getReference().objId, StoreCommand::set, index_};
    set.buffer = std::move(value);
    send(std::move(set), epoch);
}

void MemberFunction::checkTypes(const traits::TypeInfo& givenReturn, const traits::TypeInfo& givenParams) const
{
    // Both must match: the right return type with other parameters still throws.
    if (givenReturn == returnInfo_ && givenParams == paramInfo_) return;
    std::ostringstream text;
    text << "Type mismatch in member function invokation.\n"
         << "This = " << (*this)() << ".\n"
         << "Given return = " << givenReturn() << ".\n"
         << "Given param = " << givenParams() << ".\n";
    throw std::runtime_error(text.str());
}

std::stringstream MemberFunction::call(Buffer arguments, std::uint64_t epoch) const
{
    return sendCall(std::move(arguments), epoch).take();
}

PendingAnswer MemberFunction::sendCall(Buffer arguments, std::uint64_t epoch) const
{
    PendingAnswer answer(deadlines().methodCall);
    messages::Call request;
    request.header = messages::Header{0, getReference().storeId, getReference().objId, StoreCommand::call, index_};
    request.buffer = std::move(arguments);
    send(std::move(request), answer.handler(), epoch);
    // The callbacks share the answer's state, not this object, so returning it by value leaves
    // them valid.
    return answer;
}

} // namespace kestrum::remote
