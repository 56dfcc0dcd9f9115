/* The particle-file grammar. Actions call the current builder once per
   construct, in file order, and stop the parse at the first refusal; the
   parser itself only gathers numbers into vectors. Every string value is
   deleted by the production that consumes it, or by its destructor when the
   parse stops early. */

%code requires {
#include "foundation/VeString.h"

#include <cstdint>

// Up to twelve numbers of one parameter or shape line, in file order.
struct VeParticleNumbers
{
    float values[12];
    int count;
};
}

%code {
#include "ParticleSystem/VeParticleBuilderBase.h"
#include "ParticleSystem/VeParticleParser.h"
#include "ParticleSystem/VeParticleScanner.h"
#include "ParticleSystem/VeParticleTokens.h"
#include "foundation/VeVector.h"

#include <string>

namespace
{

VeParticleBuilderBase* Builder()
{
    return GetParticleBuilder();
}

VeParticleNumbers Numbers()
{
    VeParticleNumbers n = {};
    return n;
}

VeParticleNumbers Append(VeParticleNumbers n, float value)
{
    if (n.count < 12)
        n.values[n.count++] = value;
    return n;
}

// Vector part of the numbers split into parts of equal size; components
// beyond the part size are 0.
VeVector4 Part(const VeParticleNumbers& n, int parts, int part)
{
    const int size = n.count / parts;
    float v[4] = {0, 0, 0, 0};
    for (int k = 0; k < size && k < 4; ++k)
        v[k] = n.values[part * size + k];
    return VeVector4(v[0], v[1], v[2], v[3]);
}

VeVector3 Three(const VeParticleNumbers& n)
{
    return VeVector3(n.values[0], n.values[1], n.values[2]);
}

// Takes a heap string of the grammar and frees it when done.
struct Owned
{
    explicit Owned(VeString* s) : text(s) {}
    ~Owned() { delete text; }
    const VeString& operator*() const { return *text; }
    VeString* text;
};

} // namespace

int vepartlex(VEPARTSTYPE* value);
void veparterror(const char* message);
}

%define api.prefix {vepart}
%define api.pure full
%define api.token.prefix {VEPART_}
%define parse.error custom

%union {
    int32_t integer;
    float number;
    bool boolean;
    VeString* text;
    VeParticleNumbers numbers;
}

%token END 0 "$end"
%token T_HEADER 258
%token T_TEXTURE_PATH 259
%token T_OBJECT_PATH 260
%token T_CLEAR_COLOR 261
%token T_NEAR_CLIP_PLANE 262
%token T_FAR_CLIP_PLANE 263
%token T_GRID_UNIT_SIZE 264
%token T_GRID_SIZE 265
%token T_CAMERA_POS 266
%token T_COORDINATE_FRAME_SIZE 267
%token T_PARTICLE_SYSTEM 268
%token T_END_PARTICLE_SYSTEM 269
%token T_PARTICLE_OBJECT 270
%token T_TEXTURE_TILE 271
%token T_ACTION 272
%token T_END_ACTION 273
%token T_PARAM 274
%token T_END_PARAM 275
%token T_FIXED 276
%token T_RANDOM 277
%token T_NON_UNIFORM_RANDOM 278
%token T_KEYFRAMED 279
%token T_KEYFRAMED_NON_UNIFORM_RANDOM 280
%token T_KEYFRAME_CHANNEL 281
%token T_END_KEYFRAME_CHANNEL 282
%token T_KEYFRAME_TEX_SIZE 283
%token T_EMITTER 284
%token T_END_EMITTER 285
%token T_SHAPE 286
%token T_END_SHAPE 287
%token T_TRANSFORM 288
%token T_ROTATION 289
%token T_TRANSLATION 290
%token T_SCALE 291
%token T_SHEAR 292
%token T_ANIMATION 293
%token T_END_TRANSFORM 294
%token T_WORLD 295
%token T_WORLD_ROT_CAM_POS 296
%token T_CAMERA 297
%token T_SHADER 298
%token T_TEXTURE 299
%token T_EFFECT_PARAM 300
%token <text> T_ID 301
%token <number> T_FLOAT 302
%token <text> T_STRING 303
%token <boolean> T_BOOL 304
%token <integer> T_INTEGER 305

%type <text> name relaxed_id transform_type
%type <number> number
%type <numbers> fixed_numbers random_numbers non_uniform_numbers three_numbers

%destructor { delete $$; } <text>

%%

particle_file
    : header particle_file_items
    ;

header
    : T_HEADER T_FLOAT
    ;

particle_file_items
    : %empty
    | particle_file_items particle_file_item
    ;

particle_file_item
    : T_TEXTURE_PATH T_STRING { Builder()->SetTexturePath(*$2); delete $2; }
    | T_OBJECT_PATH T_STRING { Builder()->SetObjectPath(*$2); delete $2; }
    | T_CLEAR_COLOR number number number number
    | T_NEAR_CLIP_PLANE number
    | T_FAR_CLIP_PLANE number
    | T_GRID_UNIT_SIZE number
    | T_GRID_SIZE number
    | T_CAMERA_POS number number number number number
    | T_COORDINATE_FRAME_SIZE number
    | particle_system
    ;

particle_system
    : T_PARTICLE_SYSTEM T_ID name { if (!Builder()->BeginParticleSystem(*$3, *$2)) YYABORT; }
      particle_sections T_END_PARTICLE_SYSTEM
      {
          delete $2;
          delete $3;
          if (!Builder()->EndParticleSystem())
              YYABORT;
      }
    ;

particle_sections
    : particle_section
    | particle_sections particle_section
    ;

particle_section
    : T_SHADER T_STRING { Owned s($2); if (!Builder()->SetShader(*s)) YYABORT; }
    | T_KEYFRAME_TEX_SIZE T_INTEGER T_INTEGER { if (!Builder()->SetKeyFrameTexSize($2, $3)) YYABORT; }
    | texture_def
    | effect_param
    | action
    | emitter
    | transform { if (!Builder()->AddParticleSystemTransform()) YYABORT; }
    | T_PARTICLE_OBJECT T_STRING T_STRING { delete $2; delete $3; }
    | T_TEXTURE_TILE T_INTEGER T_INTEGER { if (!Builder()->SetTextureTile($2, $3)) YYABORT; }
    | T_ID T_BOOL { Owned id($1); if (!Builder()->SetParticleSystemProperty(*id, $2)) YYABORT; }
    | T_ID T_INTEGER { Owned id($1); if (!Builder()->SetParticleSystemProperty(*id, $2)) YYABORT; }
    | T_ID T_FLOAT { Owned id($1); if (!Builder()->SetParticleSystemProperty(*id, $2)) YYABORT; }
    ;

texture_def
    : T_TEXTURE T_ID { if (!Builder()->BeginTexture(*$2)) YYABORT; }
      '{' texture_slots_and_files '}'
      {
          delete $2;
          if (!Builder()->EndTexture())
              YYABORT;
      }
    ;

texture_slots_and_files
    : texture_slot_and_file
    | texture_slots_and_files texture_slot_and_file
    ;

texture_slot_and_file
    : T_ID T_STRING
      {
          Owned id($1), file($2);
          if (!Builder()->AddTextureFile(*id, *file))
              YYABORT;
      }
    ;

effect_param
    : T_EFFECT_PARAM relaxed_id parameter { Owned id($2); if (!Builder()->AddEffectParameter(*id)) YYABORT; }
    ;

emitter
    : T_EMITTER relaxed_id name { if (!Builder()->BeginEmitter(*$3, *$2)) YYABORT; }
      emitter_parameters T_END_EMITTER
      {
          delete $2;
          delete $3;
          if (!Builder()->EndEmitter())
              YYABORT;
      }
    ;

relaxed_id
    : T_ID
    | T_SHAPE { $$ = new VeString("Shape"); }
    | T_ROTATION { $$ = new VeString("Rotation"); }
    ;

emitter_parameters
    : emitter_parameter
    | emitter_parameters emitter_parameter
    ;

emitter_parameter
    : transform { if (!Builder()->AddEmitterTransform()) YYABORT; }
    | shape { if (!Builder()->AddEmitterShape()) YYABORT; }
    | relaxed_id parameter { Owned id($1); if (!Builder()->AddEmitterParameter(*id)) YYABORT; }
    | relaxed_id T_BOOL { Owned id($1); if (!Builder()->SetEmitterProperty(*id, $2)) YYABORT; }
    | relaxed_id T_INTEGER { Owned id($1); if (!Builder()->SetEmitterProperty(*id, $2)) YYABORT; }
    | relaxed_id T_FLOAT { Owned id($1); if (!Builder()->SetEmitterProperty(*id, $2)) YYABORT; }
    ;

parameter
    : T_PARAM T_FIXED fixed_numbers
      {
          if (!Builder()->BeginParameter("Fixed") || !Builder()->SetFixedParameterValue(Part($3, 1, 0)) ||
              !Builder()->EndParameter())
              YYABORT;
      }
    | T_PARAM T_RANDOM random_numbers
      {
          if (!Builder()->BeginParameter("Random") ||
              !Builder()->SetRandomParameterValues(Part($3, 2, 0), Part($3, 2, 1)) || !Builder()->EndParameter())
              YYABORT;
      }
    | T_PARAM T_NON_UNIFORM_RANDOM non_uniform_numbers
      {
          if (!Builder()->BeginParameter("NonUniformRandom") ||
              !Builder()->SetNonUniformRandomParameterValues(Part($3, 3, 0), Part($3, 3, 1), Part($3, 3, 2)) ||
              !Builder()->EndParameter())
              YYABORT;
      }
    | T_PARAM T_KEYFRAMED_NON_UNIFORM_RANDOM { if (!Builder()->BeginParameter("KeyframedNonUniformRandom")) YYABORT; }
      keyframe_channels T_END_PARAM { if (!Builder()->EndParameter()) YYABORT; }
    | T_PARAM T_KEYFRAMED { if (!Builder()->BeginParameter("Keyframe")) YYABORT; }
      keyframe_channels T_END_PARAM { if (!Builder()->EndParameter()) YYABORT; }
    ;

fixed_numbers
    : number { $$ = Append(Numbers(), $1); }
    | number number { $$ = Append(Append(Numbers(), $1), $2); }
    | number number number { $$ = Append(Append(Append(Numbers(), $1), $2), $3); }
    | number number number number { $$ = Append(Append(Append(Append(Numbers(), $1), $2), $3), $4); }
    ;

random_numbers
    : number number { $$ = Append(Append(Numbers(), $1), $2); }
    | number number number number { $$ = Append(Append(Append(Append(Numbers(), $1), $2), $3), $4); }
    | number number number number number number
      { $$ = Append(Append(Append(Append(Append(Append(Numbers(), $1), $2), $3), $4), $5), $6); }
    | number number number number number number number number
      {
          $$ = Append(Append(Append(Append(Append(Append(Append(Append(Numbers(), $1), $2), $3), $4), $5), $6),
                             $7), $8);
      }
    ;

non_uniform_numbers
    : three_numbers
    | three_numbers three_numbers
      {
          $$ = $1;
          for (int i = 0; i < 3; ++i)
              $$ = Append($$, $2.values[i]);
      }
    | three_numbers three_numbers three_numbers
      {
          $$ = $1;
          for (int i = 0; i < 3; ++i)
              $$ = Append($$, $2.values[i]);
          for (int i = 0; i < 3; ++i)
              $$ = Append($$, $3.values[i]);
      }
    | three_numbers three_numbers three_numbers three_numbers
      {
          $$ = $1;
          for (int i = 0; i < 3; ++i)
              $$ = Append($$, $2.values[i]);
          for (int i = 0; i < 3; ++i)
              $$ = Append($$, $3.values[i]);
          for (int i = 0; i < 3; ++i)
              $$ = Append($$, $4.values[i]);
      }
    ;

three_numbers
    : number number number { $$ = Append(Append(Append(Numbers(), $1), $2), $3); }
    ;

keyframe_channels
    : keyframe_channel
    | keyframe_channels keyframe_channel
    ;

keyframe_channel
    : T_KEYFRAME_CHANNEL { if (!Builder()->BeginKeyFrameChannel()) YYABORT; }
      keyframes T_END_KEYFRAME_CHANNEL { if (!Builder()->EndKeyFrameChannel()) YYABORT; }
    ;

keyframes
    : keyframe
    | keyframes keyframe
    ;

keyframe
    : number number { if (!Builder()->AddKeyFrame($1, $2)) YYABORT; }
    ;

transform
    : T_TRANSFORM transform_type { if (!Builder()->BeginTransform(*$2)) YYABORT; }
      transform_items T_END_TRANSFORM
      {
          delete $2;
          if (!Builder()->EndTransform())
              YYABORT;
      }
    ;

transform_type
    : T_WORLD { $$ = new VeString("World"); }
    | T_CAMERA { $$ = new VeString("Camera"); }
    | T_WORLD_ROT_CAM_POS { $$ = new VeString("WorldRotCamPos"); }
    | T_ANIMATION { $$ = new VeString("Animation"); }
    ;

transform_items
    : transform_item
    | transform_items transform_item
    ;

transform_item
    : T_TRANSLATION three_numbers { if (!Builder()->SetTransformTranslation(Three($2))) YYABORT; }
    | T_ROTATION three_numbers { if (!Builder()->SetTransformRotation(Three($2))) YYABORT; }
    | T_SCALE three_numbers { if (!Builder()->SetTransformScale(Three($2))) YYABORT; }
    | T_SHEAR three_numbers { if (!Builder()->SetTransformShear(Three($2))) YYABORT; }
    | T_ANIMATION T_STRING T_STRING number
      {
          Owned first($2), second($3);
          if (!Builder()->SetTransformAnimation(*first, *second, $4))
              YYABORT;
      }
    | T_ANIMATION T_STRING number
      {
          Owned first($2);
          if (!Builder()->SetTransformAnimation(*first, VeString(), $3))
              YYABORT;
      }
    ;

action
    : T_ACTION T_ID name { if (!Builder()->BeginAction(*$3, *$2)) YYABORT; }
      action_parameters T_END_ACTION
      {
          delete $2;
          delete $3;
          if (!Builder()->EndAction())
              YYABORT;
      }
    ;

action_parameters
    : action_parameter
    | action_parameters action_parameter
    ;

action_parameter
    : transform { if (!Builder()->AddActionTransform()) YYABORT; }
    | shape { if (!Builder()->AddActionShape()) YYABORT; }
    | relaxed_id parameter { Owned id($1); if (!Builder()->AddActionParameter(*id)) YYABORT; }
    | relaxed_id T_BOOL { Owned id($1); if (!Builder()->SetActionProperty(*id, $2)) YYABORT; }
    | relaxed_id T_INTEGER { Owned id($1); if (!Builder()->SetActionProperty(*id, $2)) YYABORT; }
    | relaxed_id T_FLOAT { Owned id($1); if (!Builder()->SetActionProperty(*id, $2)) YYABORT; }
    ;

shape
    : T_SHAPE T_ID { if (!Builder()->BeginShape(*$2)) YYABORT; }
      shape_params T_END_SHAPE
      {
          delete $2;
          if (!Builder()->EndShape())
              YYABORT;
      }
    ;

shape_params
    : shape_param
    | shape_params shape_param
    ;

shape_param
    : T_ID three_numbers
      {
          Owned id($1);
          if (!Builder()->SetShapeProperty(*id, VeVector4($2.values[0], $2.values[1], $2.values[2], 0.0f)))
              YYABORT;
      }
    | T_ID three_numbers number
      {
          Owned id($1);
          if (!Builder()->SetShapeProperty(*id, VeVector4($2.values[0], $2.values[1], $2.values[2], $3)))
              YYABORT;
      }
    | T_ID T_BOOL { Owned id($1); if (!Builder()->SetShapeProperty(*id, $2)) YYABORT; }
    | T_ID number { Owned id($1); if (!Builder()->SetShapeProperty(*id, $2)) YYABORT; }
    ;

number
    : T_FLOAT
    | T_INTEGER { $$ = (float)$1; }
    ;

name
    : T_ID
    | T_STRING
    ;

%%

// The scanner's token codes are the grammar's.
static_assert((int)VEPART_T_HEADER == (int)VeParticleTokens::T_HEADER &&
                  (int)VEPART_T_EFFECT_PARAM == (int)VeParticleTokens::T_EFFECT_PARAM &&
                  (int)VEPART_T_INTEGER == (int)VeParticleTokens::T_INTEGER,
              "token codes of the scanner and the grammar differ");

int vepartlex(VEPARTSTYPE* value)
{
    VeParticleTokens::Value token = {};
    const int code = NextParticleToken(token);
    switch (code)
    {
    case VeParticleTokens::T_INTEGER: value->integer = token.integer; break;
    case VeParticleTokens::T_FLOAT: value->number = token.number; break;
    case VeParticleTokens::T_BOOL: value->boolean = token.boolean; break;
    case VeParticleTokens::T_ID:
    case VeParticleTokens::T_STRING: value->text = token.text; break;
    default: break;
    }
    return code;
}

void veparterror(const char* message)
{
    ReportParticleFileError(message);
}

namespace
{

// Token names as the messages print them.
const char* SymbolName(yysymbol_kind_t symbol)
{
    if (symbol == YYSYMBOL_YYEOF)
        return "$end";
    if (symbol == YYSYMBOL_YYUNDEF)
        return "$undefined";
    return yysymbol_name(symbol);
}

} // namespace

static int yyreport_syntax_error(const yypcontext_t* context)
{
    const yysymbol_kind_t lookahead = yypcontext_token(context);
    if (lookahead == YYSYMBOL_YYEMPTY)
    {
        ReportParticleFileError("syntax error");
        return 0;
    }
    std::string message = "syntax error, unexpected ";
    message += SymbolName(lookahead);
    // Up to four expected tokens are listed; more means none.
    yysymbol_kind_t expected[4];
    const int count = yypcontext_expected_tokens(context, expected, 4);
    for (int i = 0; i < count; ++i)
    {
        message += i == 0 ? ", expecting " : " or ";
        message += SymbolName(expected[i]);
    }
    ReportParticleFileError(message.c_str());
    return 0;
}

int ParseParticleFile()
{
    if (!GetParticleBuilder())
        return 1;
    return vepartparse() == 0 ? 0 : 1;
}
