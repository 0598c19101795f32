// Reading and changing an Authentication group.
#include "ima/chap.h"

#include "ima/logins.h"

namespace ima {
namespace {

constexpr char one_way_method[] = "One-Way CHAP";
constexpr char mutual_method[] = "Mutual CHAP";

} // namespace

Authentication Authentication::in_force(const Object& object)
{
    if (!object.is(target_portals))
        return Authentication(object.login_options());

    const Node target = Get_Target_tag(object);
    if (const Instances sessions = Kova_Get_Child_Tags(target, "Session"); !sessions.empty())
        for (const Node portal : Kova_Get_Child_Tags(target, "TargetPortal")) {
            const Endpoint endpoint = portal_endpoint(portal);
            for (const Node session : sessions)
                if (connection_endpoint(connection_of(session)) == endpoint)
                    return Authentication(session.group("SessionLoginOptions"));
        }
    return Authentication(object.login_options());
}

ChapMode Authentication::mode() const
{
    const Text method = GetKovaPropertyVal(group_, "AuthenticationMethod");
    if (method.is(one_way_method))
        return ChapMode::one_way;
    return method.is(mutual_method) ? ChapMode::mutual : ChapMode::none;
}

Credentials Authentication::credentials(const Direction& direction) const
{
    return {GetKovaPropertyVal(group_, direction.name), GetKovaPropertyVal(group_, direction.secret)};
}

Text Authentication::kept_level(const char* if_prohibited) const
{
    const Text present = level();
    return present.is_caseless(level_prohibited) ? if_prohibited : present;
}

void Authentication::configure_one_way(const Credentials& target, Slot level) const
{
    group_.command("ConfigureCHAP").run({one_way_method, absent, absent, target.name, target.secret, level});
}

void Authentication::configure_mutual(const Credentials& initiator, const Credentials& target, Slot level) const
{
    group_.command("ConfigureCHAP")
        .run({mutual_method, initiator.name, initiator.secret, target.name, target.secret, level});
}

void Authentication::configure_nothing(Slot each) const
{
    group_.command("ConfigureCHAP").run({each, each, each, each, each, each});
}

} // namespace ima
